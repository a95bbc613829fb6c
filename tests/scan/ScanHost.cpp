// A plug-in scanner's life, many times in one process: load the module's library, enter it, create
// the component and the controller, process audio, open the editor in a real window and close it,
// release everything, leave the module and unload the library. After every unload nothing of the
// module may be left behind: its library mapped, a thread, a window, a file descriptor or a
// reference to the host's objects. Hosts that scan or sandbox plug-ins do exactly this, and a module
// that leaks here slowly ruins their process or crashes it on the last unload.
//
// The host side is written against the VST 3 SDK's interfaces directly, as the SDK's own module
// loader does: JUCE's hosting caches module handles and never unloads a library, so it cannot tell.
//
// Usage: torvex-scan-host BUNDLE [--iterations N] [--own-display]
// --own-display (Linux) starts a private Xvfb for the run, so that no other client's windows change
// the window count. Exit code 0 when every iteration is clean, 1 otherwise.
//
// torvex-scan-host BUNDLE --play SECONDS [--closed | --scale S] (Linux) instead plays one instance
// for that long, audio on a thread of its own, with the editor open at content scale S or closed:
// the host whose CPU time bench/editor_cpu.py --native-host measures.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
    #ifndef NOMINMAX
        #define NOMINMAX
    #endif
    #include <windows.h>

    #include <tlhelp32.h>
#else
    #include <X11/Xlib.h>
    #include <dirent.h>
    #include <dlfcn.h>
    #include <fcntl.h>
    #include <link.h>
    #include <poll.h>
    #include <signal.h>
    #include <sys/prctl.h>
    #include <sys/wait.h>
    #include <unistd.h>
#endif

namespace
{
using namespace Steinberg;
using Clock = std::chrono::steady_clock;

constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 512;
// Blocks processed before the editor opens, while it is open (one per tick) and after it closes.
constexpr int blocksBefore = 4;
constexpr int blocksAfter = 4;
// How long the editor stays open: long enough for the editor's 30 Hz timer to fire several times.
constexpr auto editorOpenTime = std::chrono::milliseconds (300);
// A detached thread that has returned from its last function may still be listed for a moment while
// the system tears it down; it is no longer running the module's code. Waiting this long for the
// count to settle still catches any thread that keeps running.
constexpr auto threadSettleLimit = std::chrono::milliseconds (2000);

// JUCE 7.0.5's VST 3 client asks the frame for the host's run loop when the editor is attached and
// again when it is removed (getRunLoopFromFrame in juce_VST3_Wrapper.cpp) and releases neither
// reference: queryInterface hands out a counted reference, as COM requires. Each editor opening on
// Linux therefore leaves the host's frame two references higher; nothing of the module uses them
// (the frame is never called again), but a host that frees its frame by reference count would keep
// it. This is JUCE's code, compiled into the module unchanged; the test holds it to exactly that.
#ifdef _WIN32
constexpr uint32 juceFrameReferencesLeakedPerEditor = 0;
#else
constexpr uint32 juceFrameReferencesLeakedPerEditor = 2;
#endif

bool sameId (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

FIDString idString (const TUID id)
{
    return reinterpret_cast<FIDString> (id);
}

double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Failures are collected per iteration and printed together, so one run shows every kind of leak.
struct Findings
{
    std::vector<std::string> problems;

    void fail (const std::string& what) { problems.push_back (what); }

    bool expect (bool condition, const std::string& what)
    {
        if (! condition)
            fail (what);

        return condition;
    }
};

// VST 3's interfaces are COM-style: no virtual destructor, since an object is only ever released
// through its interface, never deleted through it.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The host's objects live for the whole run; their reference counts are watched so that a module
// keeping a reference past its unload shows up.
class RefCounted
{
public:
    uint32 references() const { return count.load(); }

protected:
    uint32 addReference() { return ++count; }
    uint32 releaseReference() { return --count; }

private:
    std::atomic<uint32> count { 1 };
};

class HostApplication : public Vst::IHostApplication, public RefCounted
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "Torvex scan host";
        for (size_t i = 0; i < sizeof (text); ++i)
            name[i] = static_cast<Vst::TChar> (text[i]);

        return kResultOk;
    }

    // JUCE's controller finds its component through the connection point; no message objects needed.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        if (sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, Vst::IHostApplication_iid))
        {
            addRef();
            *object = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }
};

class ComponentHandler : public Vst::IComponentHandler, public RefCounted
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        if (sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, Vst::IComponentHandler_iid))
        {
            addRef();
            *object = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }
};

#ifdef _WIN32

// ---- Windows: the module's DLL, a top-level HWND for the editor, the thread's message loop ----

using Library = HMODULE;

std::wstring widen (const std::string& text)
{
    const auto length = MultiByteToWideChar (CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide (static_cast<size_t> (length), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    wide.resize (static_cast<size_t> (length - 1));
    return wide;
}

std::string moduleBinaryPath (const std::string& bundle, const std::string& name)
{
    return bundle + "\\Contents\\x86_64-win\\" + name + ".vst3";
}

Library openLibrary (const std::string& path)
{
    return LoadLibraryW (widen (path).c_str());
}

std::string loadError()
{
    return "error " + std::to_string (GetLastError());
}

void* symbol (Library library, const char* name)
{
    return reinterpret_cast<void*> (GetProcAddress (library, name));
}

void closeLibrary (Library library)
{
    FreeLibrary (library);
}

bool enterModule (Library library)
{
    using InitDll = bool (*)();
    auto* entry = reinterpret_cast<InitDll> (symbol (library, "InitDll"));
    return entry == nullptr || entry();
}

bool leaveModule (Library library)
{
    using ExitDll = bool (*)();
    auto* leave = reinterpret_cast<ExitDll> (symbol (library, "ExitDll"));
    return leave == nullptr || leave();
}

bool libraryStillLoaded (const std::string& path)
{
    return GetModuleHandleW (widen (path).c_str()) != nullptr;
}

int threadCount()
{
    const auto process = GetCurrentProcessId();
    auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;

    int count = 0;
    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);

    for (auto found = Thread32First (snapshot, &entry); found; found = Thread32Next (snapshot, &entry))
        if (entry.th32OwnerProcessID == process)
            ++count;

    CloseHandle (snapshot);
    return count;
}

// Each thread of this process with the module its start routine lies in, so that a thread left
// over can be told apart: the plug-in's, or one of Wine's or Windows' own.
std::vector<std::string> threadNames()
{
    using QueryThread = LONG (WINAPI*) (HANDLE, int, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryThread> (
        reinterpret_cast<void*> (GetProcAddress (GetModuleHandleW (L"ntdll.dll"), "NtQueryInformationThread")));
    constexpr int threadStartAddress = 9; // ThreadQuerySetWin32StartAddress

    std::vector<std::string> names;
    auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry {};
    entry.dwSize = sizeof (entry);

    for (auto found = Thread32First (snapshot, &entry); found; found = Thread32Next (snapshot, &entry))
    {
        if (entry.th32OwnerProcessID != GetCurrentProcessId())
            continue;

        std::string where = "?";
        if (auto thread = OpenThread (THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID))
        {
            void* start = nullptr;
            HMODULE module = nullptr;
            char file[MAX_PATH] = {};
            if (query != nullptr && query (thread, threadStartAddress, &start, sizeof (start), nullptr) == 0)
            {
                where = "start " + std::to_string (reinterpret_cast<uintptr_t> (start));
                if (GetModuleHandleExA (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                            GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                        static_cast<const char*> (start),
                                        &module) &&
                    GetModuleFileNameA (module, file, MAX_PATH) > 0)
                    where += " in " + std::string (file);
            }
            CloseHandle (thread);
        }

        names.push_back (std::to_string (entry.th32ThreadID) + " " + where);
    }

    CloseHandle (snapshot);
    return names;
}

std::string windowClassName (HWND window)
{
    char name[256] = {};
    GetClassNameA (window, name, sizeof (name));
    return name;
}

// Top-level and message-only windows of this process, by class name.
std::vector<std::string> processWindows()
{
    std::vector<std::string> names;
    EnumWindows (
        [] (HWND window, LPARAM list) -> BOOL
        {
            DWORD owner = 0;
            GetWindowThreadProcessId (window, &owner);
            if (owner == GetCurrentProcessId())
                reinterpret_cast<std::vector<std::string>*> (list)->push_back (windowClassName (window));
            return TRUE;
        },
        reinterpret_cast<LPARAM> (&names));

    for (HWND window = FindWindowExW (HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
         window = FindWindowExW (HWND_MESSAGE, window, nullptr, nullptr))
    {
        DWORD owner = 0;
        GetWindowThreadProcessId (window, &owner);
        if (owner == GetCurrentProcessId())
            names.push_back ("message-only " + windowClassName (window));
    }

    std::sort (names.begin(), names.end());
    return names;
}

// Windows has no file descriptors to count; the module's handles are its threads and windows.
int openDescriptors()
{
    return 0;
}

// Only the module itself is looked for (GetModuleHandle); Windows keeps system DLLs loaded anyway.
std::vector<std::string> loadedLibraries()
{
    return {};
}

class PlugFrame : public IPlugFrame, public RefCounted
{
public:
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        if (view == nullptr || size == nullptr)
            return kInvalidArgument;

        if (window != nullptr)
            SetWindowPos (window, nullptr, 0, 0, size->getWidth(), size->getHeight(), SWP_NOMOVE | SWP_NOZORDER);

        return view->onSize (size);
    }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        if (sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, IPlugFrame_iid))
        {
            addRef();
            *object = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    HWND window = nullptr;
};

class EditorWindow
{
public:
    explicit EditorWindow (PlugFrame& frameIn)
        : frame (frameIn)
    {
        static const auto windowClass = []
        {
            WNDCLASSEXW description {};
            description.cbSize = sizeof (description);
            description.lpfnWndProc = DefWindowProcW;
            description.hInstance = GetModuleHandleW (nullptr);
            description.lpszClassName = L"TorvexScanHostWindow";
            return RegisterClassExW (&description);
        }();

        window = CreateWindowExW (0,
                                  reinterpret_cast<LPCWSTR> (static_cast<ULONG_PTR> (windowClass)),
                                  L"Torvex scan host",
                                  WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  0,
                                  0,
                                  640,
                                  720,
                                  nullptr,
                                  nullptr,
                                  GetModuleHandleW (nullptr),
                                  nullptr);
        frame.window = window;
    }

    ~EditorWindow()
    {
        frame.window = nullptr;
        if (window != nullptr)
            DestroyWindow (window);
        pump (std::chrono::milliseconds (0), {});
    }

    void* parent() const { return window; }
    static FIDString platform() { return kPlatformTypeHWND; }
    bool created() const { return window != nullptr; }

    int childWindows() const
    {
        int count = 0;
        EnumChildWindows (
            window,
            [] (HWND, LPARAM counter) -> BOOL
            {
                ++*reinterpret_cast<int*> (counter);
                return TRUE;
            },
            reinterpret_cast<LPARAM> (&count));
        return count;
    }

    // Runs the thread's message loop, as a host's UI thread does, calling `tick` every 20 ms.
    int pump (std::chrono::milliseconds duration, const std::function<void()>& tick)
    {
        int dispatched = 0;
        const auto end = Clock::now() + duration;
        auto nextTick = Clock::now();

        do
        {
            MSG message;
            while (PeekMessageW (&message, nullptr, 0, 0, PM_REMOVE))
            {
                TranslateMessage (&message);
                DispatchMessageW (&message);
                ++dispatched;
            }

            if (tick && Clock::now() >= nextTick)
            {
                tick();
                nextTick += std::chrono::milliseconds (20);
            }

            if (Clock::now() < end)
                MsgWaitForMultipleObjects (0, nullptr, FALSE, 5, QS_ALLINPUT);
        } while (Clock::now() < end);

        return dispatched;
    }

private:
    PlugFrame& frame;
    HWND window = nullptr;
};

// A drop target that refuses everything: the host's own window takes part in drag and drop, as a
// DAW's does (files dropped on tracks).
class RefusingDropTarget : public IDropTarget
{
public:
    HRESULT STDMETHODCALLTYPE QueryInterface (REFIID interfaceId, void** object) override
    {
        if (IsEqualIID (interfaceId, IID_IUnknown) || IsEqualIID (interfaceId, IID_IDropTarget))
        {
            *object = static_cast<IDropTarget*> (this);
            return S_OK;
        }

        *object = nullptr;
        return E_NOINTERFACE;
    }

    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE DragEnter (IDataObject*, DWORD, POINTL, DWORD* effect) override
    {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DragOver (DWORD, POINTL, DWORD* effect) override
    {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE DragLeave() override { return S_OK; }

    HRESULT STDMETHODCALLTYPE Drop (IDataObject*, DWORD, POINTL, DWORD* effect) override
    {
        *effect = DROPEFFECT_NONE;
        return S_OK;
    }
};

// A Windows host initialises OLE on its UI thread at start-up and registers its main window for drag
// and drop, as DAWs do. That starts COM's RPC worker thread (in rpcrt4), which then stays for the
// life of the process. The plug-in's editor registers its window the same way, so without this the
// first editor would start that thread and it would count as left over, although it belongs to
// COM and runs no code of the module.
class DisplayGuard
{
public:
    ~DisplayGuard()
    {
        if (mainWindow != nullptr)
        {
            RevokeDragDrop (mainWindow);
            DestroyWindow (mainWindow);
        }
        OleUninitialize();
    }

    bool start (bool)
    {
        if (FAILED (OleInitialize (nullptr)))
        {
            std::printf ("OleInitialize failed\n");
            return false;
        }

        mainWindow = CreateWindowExW (
            0, L"STATIC", L"Torvex scan host", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        if (mainWindow == nullptr || FAILED (RegisterDragDrop (mainWindow, &dropTarget)))
        {
            std::printf ("cannot register the host's window for drag and drop\n");
            return false;
        }

        return true;
    }

    static int topLevelWindows() { return 0; }

private:
    RefusingDropTarget dropTarget;
    HWND mainWindow = nullptr;
};

#else

// ---- Linux: the module's shared object, an X11 window, the host's run loop for the editor ----

using Library = void*;

std::string moduleBinaryPath (const std::string& bundle, const std::string& name)
{
    return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

Library openLibrary (const std::string& path)
{
    return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string loadError()
{
    const auto* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

void* symbol (Library library, const char* name)
{
    return dlsym (library, name);
}

void closeLibrary (Library library)
{
    dlclose (library);
}

bool enterModule (Library library)
{
    using ModuleEntry = bool (*) (void*);
    auto* entry = reinterpret_cast<ModuleEntry> (symbol (library, "ModuleEntry"));
    return entry == nullptr || entry (library);
}

bool leaveModule (Library library)
{
    using ModuleExit = bool (*)();
    auto* leave = reinterpret_cast<ModuleExit> (symbol (library, "ModuleExit"));
    return leave == nullptr || leave();
}

// Both the loader's own list and the address space: a library can leave mappings behind even when
// the loader forgets it.
bool libraryStillLoaded (const std::string& path)
{
    if (auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (handle);
        return true;
    }

    char resolved[PATH_MAX];
    const std::string real = realpath (path.c_str(), resolved) != nullptr ? resolved : path;

    if (auto* maps = std::fopen ("/proc/self/maps", "r"))
    {
        char line[PATH_MAX + 128];
        bool found = false;
        while (! found && std::fgets (line, sizeof (line), maps) != nullptr)
            found = std::strstr (line, real.c_str()) != nullptr;

        std::fclose (maps);
        return found;
    }

    return false;
}

std::vector<std::string> directoryEntries (const char* path)
{
    std::vector<std::string> names;
    if (auto* directory = opendir (path))
    {
        while (auto* entry = readdir (directory))
            if (entry->d_name[0] != '.')
                names.emplace_back (entry->d_name);

        closedir (directory);
    }
    return names;
}

int threadCount()
{
    return static_cast<int> (directoryEntries ("/proc/self/task").size());
}

// Every shared object in the process: what the module pulls in (X11's extension libraries, which
// JUCE opens itself) must go with it.
std::vector<std::string> loadedLibraries()
{
    std::vector<std::string> names;
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* list)
        {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*> (list)->emplace_back (info->dlpi_name);
            return 0;
        },
        &names);
    std::sort (names.begin(), names.end());
    return names;
}

std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    for (const auto& task : directoryEntries ("/proc/self/task"))
    {
        std::string name = "?";
        if (auto* comm = std::fopen (("/proc/self/task/" + task + "/comm").c_str(), "r"))
        {
            char text[64] = {};
            if (std::fgets (text, sizeof (text), comm) != nullptr)
                name = std::string (text, std::strcspn (text, "\n"));
            std::fclose (comm);
        }
        names.push_back (task + " " + name);
    }
    return names;
}

int openDescriptors()
{
    // opendir's own descriptor is listed while reading, and is the same every time.
    return static_cast<int> (directoryEntries ("/proc/self/fd").size());
}

Display* hostDisplay = nullptr;
int xErrors = 0;
int hostXErrors = 0;
XErrorEvent lastXError {};

// A private Xvfb for the run: -displayfd makes the server pick a free display number and report it,
// so parallel runs never race for one.
class DisplayGuard
{
public:
    ~DisplayGuard()
    {
        if (hostDisplay != nullptr)
            XCloseDisplay (hostDisplay);

        if (server > 0)
        {
            kill (server, SIGTERM);
            waitpid (server, nullptr, 0);
        }
    }

    bool start (bool ownDisplay)
    {
        if (ownDisplay && ! startServer())
            return false;

        // Every host installs its own handler: Xlib's default one ends the process on any error, and
        // the handler is the process's, shared with the plug-in's own display connection. JUCE's
        // editor sets a few window-manager properties by atoms that exist only once a window
        // manager has created them (none runs here); those requests fail harmlessly.
        XSetErrorHandler (
            [] (Display*, XErrorEvent* error)
            {
                ++xErrors;
                lastXError = *error;
                if (error->display == hostDisplay)
                    ++hostXErrors;
                return 0;
            });
        hostDisplay = XOpenDisplay (nullptr);
        if (hostDisplay == nullptr)
            std::printf ("cannot open the X display %s\n",
                         std::getenv ("DISPLAY") ? std::getenv ("DISPLAY") : "(unset)");

        return hostDisplay != nullptr;
    }

    // Every top-level window on the display; the display is private to this run.
    static int topLevelWindows()
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XSync (hostDisplay, False);
        if (XQueryTree (hostDisplay, DefaultRootWindow (hostDisplay), &root, &parent, &children, &count) == 0)
            return -1;

        if (children != nullptr)
            XFree (children);

        return static_cast<int> (count);
    }

private:
    // Display :0 and the numbers just above it are where stray clients on a machine look first (a
    // client on the display would leave windows the test cannot tell from a leak), so the search
    // starts high, at a place of this run's own. Xvfb reports the display on the descriptor once it
    // is accepting clients, or exits if the number is taken.
    bool startServer()
    {
        const auto first = 500 + static_cast<int> (getpid() % 100);

        for (int candidate = first; candidate < first + 100; ++candidate)
        {
            if (access (("/tmp/.X" + std::to_string (candidate) + "-lock").c_str(), F_OK) == 0)
                continue;

            const auto number = tryServer (candidate);

            if (! number.empty())
            {
                setenv ("DISPLAY", (":" + number).c_str(), 1);
                std::printf ("private X display :%s\n", number.c_str());
                return true;
            }
        }

        std::printf ("cannot start Xvfb (a dependency of the test suite)\n");
        return false;
    }

    // The display number Xvfb reports once it accepts clients, or empty if it could not start.
    std::string tryServer (int candidate)
    {
        int pipeEnds[2];
        if (pipe (pipeEnds) != 0)
            return {};

        server = fork();
        if (server == 0)
        {
            // The server must not outlive this run, nor hold its output open.
            prctl (PR_SET_PDEATHSIG, SIGTERM);
            const auto quiet = open ("/dev/null", O_WRONLY);
            dup2 (quiet, STDOUT_FILENO);
            dup2 (quiet, STDERR_FILENO);
            close (pipeEnds[0]);
            const auto display = ":" + std::to_string (candidate);
            const auto fd = std::to_string (pipeEnds[1]);
            execlp ("Xvfb",
                    "Xvfb",
                    display.c_str(),
                    "-displayfd",
                    fd.c_str(),
                    "-screen",
                    "0",
                    "1280x1024x24",
                    "-nolisten",
                    "tcp",
                    static_cast<char*> (nullptr));
            _exit (127);
        }

        close (pipeEnds[1]);
        std::string number;
        char c = 0;
        while (read (pipeEnds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close (pipeEnds[0]);

        if (server > 0 && number.empty())
        {
            waitpid (server, nullptr, 0);
            server = -1;
        }

        return number;
    }

    pid_t server = -1;
};

// The host's run loop, which the editor reaches through the frame: JUCE's Linux editor registers
// its X connection and message queue descriptors here and expects the host to call back when they
// are readable, on the host's UI thread.
class PlugFrame : public IPlugFrame, public Linux::IRunLoop, public RefCounted
{
public:
    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        if (view == nullptr || size == nullptr)
            return kInvalidArgument;

        if (window != 0)
        {
            XResizeWindow (hostDisplay,
                           window,
                           static_cast<unsigned> (size->getWidth()),
                           static_cast<unsigned> (size->getHeight()));
            XFlush (hostDisplay);
        }

        return view->onSize (size);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;

        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        const auto before = handlers.size();
        handlers.erase (std::remove_if (handlers.begin(),
                                        handlers.end(),
                                        [handler] (const auto& h) { return h.handler == handler; }),
                        handlers.end());
        return handlers.size() < before ? kResultOk : kResultFalse;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr || milliseconds == 0)
            return kInvalidArgument;

        const auto interval = std::chrono::milliseconds (milliseconds);
        timers.push_back ({ handler, interval, Clock::now() + interval });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        const auto before = timers.size();
        timers.erase (
            std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
            timers.end());
        return timers.size() < before ? kResultOk : kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        if (sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, IPlugFrame_iid))
        {
            addRef();
            *object = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }

        if (sameId (interfaceId, Linux::IRunLoop_iid))
        {
            addRef();
            *object = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

    // One pass of the loop: calls the handlers of readable descriptors and the timers that are due.
    // Handlers may (un)register others while they run, so each is looked up again before its call.
    int runOnce (std::chrono::milliseconds wait)
    {
        std::vector<pollfd> polled;
        for (const auto& h : handlers)
            polled.push_back ({ h.fd, POLLIN, 0 });

        int dispatched = 0;
        if (poll (polled.data(), polled.size(), static_cast<int> (wait.count())) > 0)
        {
            for (const auto& p : polled)
            {
                if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;

                const auto registered =
                    std::find_if (handlers.begin(), handlers.end(), [&p] (const auto& h) { return h.fd == p.fd; });
                if (registered != handlers.end())
                {
                    registered->handler->onFDIsSet (p.fd);
                    ++dispatched;
                }
            }
        }

        const auto now = Clock::now();
        for (size_t i = 0; i < timers.size(); ++i)
        {
            if (timers[i].due > now)
                continue;

            timers[i].due = now + timers[i].interval;
            timers[i].handler->onTimer();
        }

        return dispatched;
    }

    // Sleeps until a descriptor is readable or a timer is due, and calls back, until `end`: a DAW's
    // UI thread, which wakes for nothing else.
    void runUntil (Clock::time_point end)
    {
        for (auto now = Clock::now(); now < end; now = Clock::now())
        {
            auto wakeAt = end;
            for (const auto& t : timers)
                wakeAt = std::min (wakeAt, t.due);

            runOnce (std::chrono::ceil<std::chrono::milliseconds> (wakeAt - now));
        }
    }

    bool empty (std::string& what) const
    {
        if (handlers.empty() && timers.empty())
            return true;

        what = std::to_string (handlers.size()) + " event handlers and " + std::to_string (timers.size()) +
               " timers still registered";
        return false;
    }

    int registeredHandlers() const { return static_cast<int> (handlers.size()); }
    int registeredTimers() const { return static_cast<int> (timers.size()); }

    Window window = 0;

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };

    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
};

class EditorWindow
{
public:
    explicit EditorWindow (PlugFrame& frameIn)
        : frame (frameIn)
    {
        window = XCreateSimpleWindow (
            hostDisplay, DefaultRootWindow (hostDisplay), 0, 0, 640, 720, 0, 0, WhitePixel (hostDisplay, 0));
        XStoreName (hostDisplay, window, "Torvex scan host");
        XMapWindow (hostDisplay, window);
        XSync (hostDisplay, False);
        frame.window = window;
    }

    ~EditorWindow()
    {
        frame.window = 0;
        XDestroyWindow (hostDisplay, window);
        XSync (hostDisplay, False);
    }

    void* parent() const { return reinterpret_cast<void*> (window); }
    static FIDString platform() { return kPlatformTypeX11EmbedWindowID; }
    bool created() const { return window != 0; }

    int childWindows() const
    {
        Window root = 0, parentWindow = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XSync (hostDisplay, False);
        XQueryTree (hostDisplay, window, &root, &parentWindow, &children, &count);
        if (children != nullptr)
            XFree (children);
        return static_cast<int> (count);
    }

    // Drives the run loop for `duration`, calling `tick` every 20 ms.
    int pump (std::chrono::milliseconds duration, const std::function<void()>& tick)
    {
        int dispatched = 0;
        const auto end = Clock::now() + duration;
        auto nextTick = Clock::now();

        while (Clock::now() < end)
        {
            dispatched += frame.runOnce (std::chrono::milliseconds (5));
            if (tick && Clock::now() >= nextTick)
            {
                tick();
                nextTick += std::chrono::milliseconds (20);
            }
        }

        return dispatched;
    }

private:
    PlugFrame& frame;
    Window window = 0;
};

#endif

// ---- One scan: load, instantiate, process, open and close the editor, release, unload ----

struct Host
{
    HostApplication application;
    ComponentHandler componentHandler;
    PlugFrame frame;
};

template <typename Interface>
Interface* queryAs (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;

    return static_cast<Interface*> (result);
}

template <typename Interface>
void releaseAndClear (Interface*& object)
{
    if (object != nullptr)
        object->release();

    object = nullptr;
}

struct AudioBlocks
{
    std::vector<float> inLeft = std::vector<float> (blockSize), inRight = std::vector<float> (blockSize);
    std::vector<float> outLeft = std::vector<float> (blockSize), outRight = std::vector<float> (blockSize);
    float* inputs[2] = { inLeft.data(), inRight.data() };
    float* outputs[2] = { outLeft.data(), outRight.data() };
    long long position = 0;
    double peakOut = 0.0;
    bool finite = true;
    bool noise = false;
    std::minstd_rand random { 42 };

    // A 220 Hz sine at -12 dBFS, or noise peaking near -6 dBFS (a level that moves on every block,
    // as music's does).
    void process (Vst::IAudioProcessor& processor)
    {
        for (int32 i = 0; i < blockSize; ++i)
        {
            const auto value =
                noise ? 0.5f * (2.0f * static_cast<float> (random()) / static_cast<float> (random.max()) - 1.0f)
                      : static_cast<float> (0.25 * std::sin (2.0 * 3.14159265358979 * 220.0 *
                                                             static_cast<double> (position + i) / sampleRate));
            inLeft[static_cast<size_t> (i)] = value;
            inRight[static_cast<size_t> (i)] = value;
        }
        position += blockSize;

        Vst::AudioBusBuffers inputBus, outputBus;
        inputBus.numChannels = 2;
        inputBus.channelBuffers32 = inputs;
        outputBus.numChannels = 2;
        outputBus.channelBuffers32 = outputs;

        Vst::ProcessData data;
        data.processMode = Vst::kRealtime;
        data.symbolicSampleSize = Vst::kSample32;
        data.numSamples = blockSize;
        data.numInputs = 1;
        data.numOutputs = 1;
        data.inputs = &inputBus;
        data.outputs = &outputBus;
        processor.process (data);

        for (const auto* channel : { &outLeft, &outRight })
            for (const auto sample : *channel)
            {
                finite = finite && std::isfinite (sample);
                peakOut = std::max (peakOut, static_cast<double> (std::fabs (sample)));
            }
    }
};

struct IterationReport
{
    double milliseconds = 0.0;
    Clock::time_point editorStart {}, editorEnd {};
    int editorDispatches = 0;
    int peakThreads = 0;
    int peakWindows = 0;
    int runLoopHandlers = 0, runLoopTimers = 0;
    bool editorOpened = false;
    int editorChildWindows = 0;
};

// One instance of the module's audio class, with its controller, connected and processing.
struct Instance
{
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

// Creates the component and the controller, connects them and starts processing in stereo. What
// fails is noted in `findings`; whatever was created is left in `instance` for releaseInstance.
void createInstance (IPluginFactory& factory, Host& host, Findings& findings, Instance& instance)
{
    if (auto* factory3 = queryAs<IPluginFactory3> (&factory, IPluginFactory3_iid))
    {
        factory3->setHostContext (&host.application);
        factory3->release();
    }

    TUID componentId {};
    bool found = false;
    for (int32 i = 0; i < factory.countClasses() && ! found; ++i)
    {
        PClassInfo info;
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            std::memcpy (componentId, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (! findings.expect (found, "the factory lists no audio module class"))
        return;

    factory.createInstance (
        idString (componentId), idString (Vst::IComponent_iid), reinterpret_cast<void**> (&instance.component));
    if (! findings.expect (instance.component != nullptr, "the factory created no component"))
        return;

    auto* component = instance.component;
    findings.expect (component->initialize (&host.application) == kResultOk, "component initialize failed");

    TUID controllerId {};
    if (component->getControllerClassId (controllerId) == kResultOk)
        factory.createInstance (idString (controllerId),
                                idString (Vst::IEditController_iid),
                                reinterpret_cast<void**> (&instance.controller));

    if (findings.expect (instance.controller != nullptr, "the factory created no edit controller"))
    {
        auto* controller = instance.controller;
        findings.expect (controller->initialize (&host.application) == kResultOk, "controller initialize failed");
        instance.componentPoint = queryAs<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        instance.controllerPoint = queryAs<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        if (instance.componentPoint != nullptr && instance.controllerPoint != nullptr)
        {
            instance.componentPoint->connect (instance.controllerPoint);
            instance.controllerPoint->connect (instance.componentPoint);
        }
        controller->setComponentHandler (&host.componentHandler);
    }

    instance.processor = queryAs<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);

    if (findings.expect (instance.processor != nullptr, "the component is no audio processor"))
    {
        Vst::SpeakerArrangement stereo[] = { Vst::SpeakerArr::kStereo };
        findings.expect (instance.processor->setBusArrangements (stereo, 1, stereo, 1) == kResultTrue,
                         "stereo in and out refused");
        Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
        findings.expect (instance.processor->setupProcessing (setup) == kResultOk, "setupProcessing failed");
        component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        findings.expect (component->setActive (true) == kResultOk, "setActive (true) failed");
        instance.processor->setProcessing (true);
    }
}

// Stops processing, disconnects and releases everything createInstance made.
void releaseInstance (Instance& instance)
{
    if (instance.processor != nullptr)
    {
        instance.processor->setProcessing (false);
        instance.component->setActive (false);
    }

    if (instance.componentPoint != nullptr && instance.controllerPoint != nullptr)
    {
        instance.componentPoint->disconnect (instance.controllerPoint);
        instance.controllerPoint->disconnect (instance.componentPoint);
    }
    releaseAndClear (instance.componentPoint);
    releaseAndClear (instance.controllerPoint);
    releaseAndClear (instance.processor);

    if (instance.controller != nullptr)
    {
        instance.controller->setComponentHandler (nullptr);
        instance.controller->terminate();
    }
    if (instance.component != nullptr)
        instance.component->terminate();
    releaseAndClear (instance.controller);
    releaseAndClear (instance.component);
}

// Everything between the module's entry and its exit. What goes wrong is noted in `findings`; a step
// that fails ends the parts that depend on it, and everything created so far is still released.
void instantiateAndUse (IPluginFactory& factory, Host& host, Findings& findings, IterationReport& report)
{
    Instance instance;
    createInstance (factory, host, findings, instance);
    auto* processor = instance.processor;
    auto* controller = instance.controller;
    report.peakThreads = threadCount();
    AudioBlocks audio;

    if (processor != nullptr)
        for (int i = 0; i < blocksBefore; ++i)
            audio.process (*processor);

    if (controller != nullptr)
    {
        report.editorStart = Clock::now();
        auto* view = controller->createView (Vst::ViewType::kEditor);

        if (findings.expect (view != nullptr, "the controller created no editor view"))
        {
            EditorWindow window (host.frame);
            findings.expect (window.created(), "the host could not create its window");
            findings.expect (view->isPlatformTypeSupported (EditorWindow::platform()) == kResultTrue,
                             std::string ("the view does not support ") + EditorWindow::platform());
            view->setFrame (&host.frame);

            if (findings.expect (view->attached (window.parent(), EditorWindow::platform()) == kResultOk,
                                 "attaching the view failed"))
            {
                ViewRect size;
                if (view->getSize (&size) == kResultOk)
                    host.frame.resizeView (view, &size);

                report.editorDispatches =
                    window.pump (std::chrono::duration_cast<std::chrono::milliseconds> (editorOpenTime),
                                 [&]
                                 {
                                     if (processor != nullptr)
                                         audio.process (*processor);
                                     report.peakThreads = std::max (report.peakThreads, threadCount());
#ifdef _WIN32
                                     report.peakWindows =
                                         std::max (report.peakWindows, static_cast<int> (processWindows().size()));
#endif
                                 });
                report.editorOpened = true;
#ifndef _WIN32
                // JUCE's editor is driven only through the run loop: it must have registered there.
                report.runLoopHandlers = host.frame.registeredHandlers();
                report.runLoopTimers = host.frame.registeredTimers();
                findings.expect (report.runLoopHandlers + report.runLoopTimers > 0,
                                 "the editor registered nothing with the host's run loop");
#endif
                report.editorChildWindows = window.childWindows();
                findings.expect (report.editorChildWindows > 0, "the editor put no window into the host's");
                findings.expect (report.editorDispatches > 0, "the editor's window got no events while open");
                findings.expect (view->removed() == kResultOk, "removing the view failed");
            }

            view->setFrame (nullptr);
            view->release();
        }
        report.editorEnd = Clock::now();

#ifndef _WIN32
        std::string left;
        findings.expect (host.frame.empty (left), "after the editor closed: " + left);
#endif
    }

    if (processor != nullptr)
    {
        for (int i = 0; i < blocksAfter; ++i)
            audio.process (*processor);

        findings.expect (audio.finite, "the output held a NaN or an infinity");
        // The input is -12 dBFS; the defaults colour it but never silence it.
        findings.expect (audio.peakOut > 0.01,
                         "the output stayed silent (peak " + std::to_string (audio.peakOut) + ")");
    }

    releaseInstance (instance);
}

// Loads the module's library, enters the module and hands its factory to `use`; then leaves the
// module and unloads the library. False when the library cannot be loaded at all.
bool withModule (const std::string& modulePath, Findings& findings, const std::function<void (IPluginFactory&)>& use)
{
    auto library = openLibrary (modulePath);

    if (! library)
    {
        std::printf ("cannot load %s: %s\n", modulePath.c_str(), loadError().c_str());
        return false;
    }

    using GetFactory = IPluginFactory* (*) ();
    auto* getFactory = reinterpret_cast<GetFactory> (symbol (library, "GetPluginFactory"));

    if (findings.expect (getFactory != nullptr, "the module exports no GetPluginFactory") &&
        findings.expect (enterModule (library), "the module's entry failed"))
    {
        if (auto* factory = getFactory())
        {
            use (*factory);
            factory->release();
        }
        else
        {
            findings.fail ("the module returned no factory");
        }

        findings.expect (leaveModule (library), "the module's exit failed");
    }

    closeLibrary (library);
    return true;
}

#ifndef _WIN32
// ---- Playing: one instance for a while, as a DAW's session plays it ----

// Audio runs on a thread of its own in real-time blocks of noise while the UI thread sleeps in the
// run loop, with the editor open in this host's window (at a content scale) or closed. This host's
// window and loop poll for nothing, as a DAW's own UI does not on the editor's behalf, so the CPU
// time the open editor adds to the process (bench/editor_cpu.py --native-host) is the editor's own.
void play (IPluginFactory& factory,
           Host& host,
           std::chrono::milliseconds duration,
           bool withEditor,
           float contentScale,
           Findings& findings)
{
    Instance instance;
    createInstance (factory, host, findings, instance);

    if (instance.processor != nullptr)
    {
        std::atomic<bool> stop { false };
        AudioBlocks audio;
        audio.noise = true;
        std::thread audioThread (
            [&]
            {
                const auto block = std::chrono::duration_cast<Clock::duration> (
                    std::chrono::duration<double> (static_cast<double> (blockSize) / sampleRate));

                for (auto next = Clock::now() + block; ! stop; next += block)
                {
                    audio.process (*instance.processor);
                    std::this_thread::sleep_until (next);
                }
            });

        const auto end = Clock::now() + duration;
        auto* view = withEditor && instance.controller != nullptr
                         ? instance.controller->createView (Vst::ViewType::kEditor)
                         : nullptr;

        if (view != nullptr)
        {
            EditorWindow window (host.frame);
            view->setFrame (&host.frame);

            // As a host on a scaled screen does, before the view is shown.
            if (auto* scaling = queryAs<IPlugViewContentScaleSupport> (view, IPlugViewContentScaleSupport_iid))
            {
                scaling->setContentScaleFactor (contentScale);
                scaling->release();
            }

            if (findings.expect (view->attached (window.parent(), EditorWindow::platform()) == kResultOk,
                                 "attaching the view failed"))
            {
                ViewRect size;
                if (view->getSize (&size) == kResultOk)
                    host.frame.resizeView (view, &size);

                host.frame.runUntil (end);
                findings.expect (window.childWindows() > 0, "the editor put no window into the host's");
                findings.expect (host.frame.registeredHandlers() > 0,
                                 "the editor registered nothing with the host's run loop");
                view->removed();
            }

            view->setFrame (nullptr);
            view->release();
        }
        else
        {
            findings.expect (! withEditor, "the controller created no editor view");
            std::this_thread::sleep_until (end);
        }

        stop = true;
        audioThread.join();
        findings.expect (audio.finite, "the output held a NaN or an infinity");
    }

    releaseInstance (instance);
}
#endif

struct Baseline
{
    int threads = 0;
    int descriptors = 0;
    int topLevelWindows = 0;
    std::vector<std::string> libraries;
#ifdef _WIN32
    std::vector<std::string> windows;
#endif
};

Baseline measureBaseline()
{
    Baseline baseline;
    baseline.threads = threadCount();
    baseline.descriptors = openDescriptors();
    baseline.topLevelWindows = DisplayGuard::topLevelWindows();
    baseline.libraries = loadedLibraries();
#ifdef _WIN32
    baseline.windows = processWindows();
#endif
    return baseline;
}

// What must be true once the library is unloaded; `settleMs` reports how long threads took to go.
void checkNothingLeft (const std::string& modulePath,
                       const Baseline& baseline,
                       const Host& host,
                       uint32 frameReferencesBefore,
                       const IterationReport& report,
                       Findings& findings,
                       double& settleMs)
{
    findings.expect (! libraryStillLoaded (modulePath), "the library is still loaded after the unload");

    const auto start = Clock::now();
    while (threadCount() > baseline.threads && Clock::now() - start < threadSettleLimit)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    settleMs = millisecondsSince (start);

    if (! findings.expect (threadCount() == baseline.threads,
                           "threads: " + std::to_string (threadCount()) + " after the unload, " +
                               std::to_string (baseline.threads) + " before the first load"))
    {
        for (const auto& name : threadNames())
            findings.fail ("  thread " + name);
    }

    findings.expect (openDescriptors() == baseline.descriptors,
                     "file descriptors: " + std::to_string (openDescriptors()) + " after the unload, " +
                         std::to_string (baseline.descriptors) + " before the first load");

    const auto windows = DisplayGuard::topLevelWindows();
    findings.expect (windows == baseline.topLevelWindows,
                     "top-level X windows: " + std::to_string (windows) + " after the unload, " +
                         std::to_string (baseline.topLevelWindows) + " before the first load");
#ifdef _WIN32
    const auto now = processWindows();
    if (now != baseline.windows)
    {
        std::string listed;
        for (const auto& name : now)
            listed += " [" + name + "]";
        findings.fail ("windows of this process: " + std::to_string (now.size()) + " after the unload (" + listed +
                       " ), " + std::to_string (baseline.windows.size()) + " before the first load");
    }
#endif

    findings.expect (host.application.references() == 1,
                     "the module kept " + std::to_string (host.application.references() - 1) +
                         " references to the host application");
    findings.expect (host.componentHandler.references() == 1,
                     "the module kept " + std::to_string (host.componentHandler.references() - 1) +
                         " references to the component handler");
    const auto frameReferencesKept = host.frame.references() - frameReferencesBefore;
    const auto knownFrameLeak = report.editorOpened ? juceFrameReferencesLeakedPerEditor : 0;
    findings.expect (frameReferencesKept == 0 || frameReferencesKept == knownFrameLeak,
                     "the module kept " + std::to_string (frameReferencesKept) +
                         " references to the plug frame (JUCE 7.0.5 is known to keep " +
                         std::to_string (knownFrameLeak) + ")");

    const auto libraries = loadedLibraries();
    for (const auto& library : libraries)
        if (! std::binary_search (baseline.libraries.begin(), baseline.libraries.end(), library))
            findings.fail ("still loaded after the unload: " + library);

#ifndef _WIN32
    findings.expect (hostXErrors == 0, "the host's own X requests failed " + std::to_string (hostXErrors) + " times");
#endif
}

long residentKilobytes()
{
#ifdef _WIN32
    return 0;
#else
    long kilobytes = 0;
    if (auto* status = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets (line, sizeof (line), status) != nullptr)
            if (std::strncmp (line, "VmRSS:", 6) == 0)
                kilobytes = std::atol (line + 6);
        std::fclose (status);
    }
    return kilobytes;
#endif
}

std::string bundleName (const std::string& bundle)
{
    auto name = bundle;
    while (! name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();

    const auto slash = name.find_last_of ("/\\");
    if (slash != std::string::npos)
        name = name.substr (slash + 1);

    const auto dot = name.rfind (".vst3");
    return dot == std::string::npos ? name : name.substr (0, dot);
}

} // namespace

int main (int argc, char** argv)
{
    std::string bundle;
    int iterations = 50;
    bool ownDisplay = false;
    double playSeconds = 0.0;
    bool editorClosed = false;
    double contentScale = 1.0;
    const auto usage = [&]
    {
        std::printf ("usage: %s BUNDLE [--iterations N] [--own-display]\n"
                     "       %s BUNDLE --play SECONDS [--closed | --scale S] [--own-display]   (Linux)\n",
                     argv[0],
                     argv[0]);
        return 2;
    };

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--iterations" && i + 1 < argc)
            iterations = std::atoi (argv[++i]);
        else if (argument == "--own-display")
            ownDisplay = true;
        else if (argument == "--play" && i + 1 < argc)
            playSeconds = std::atof (argv[++i]);
        else if (argument == "--closed")
            editorClosed = true;
        else if (argument == "--scale" && i + 1 < argc)
            contentScale = std::atof (argv[++i]);
        else if (bundle.empty() && argument.rfind ("--", 0) != 0)
            bundle = argument;
        else
            return usage();
    }

    if (bundle.empty() || iterations < 1 || playSeconds < 0.0 || ! (contentScale >= 0.5 && contentScale <= 4.0))
        return usage();

        // The build passes the bundle as a path with ".." in it; its name is the last real component.
#ifdef _WIN32
    char full[MAX_PATH];
    if (GetFullPathNameA (bundle.c_str(), MAX_PATH, full, nullptr) > 0)
        bundle = full;
#else
    char full[PATH_MAX];
    if (realpath (bundle.c_str(), full) != nullptr)
        bundle = full;
#endif
    while (bundle.size() > 1 && (bundle.back() == '/' || bundle.back() == '\\'))
        bundle.pop_back();

    const auto modulePath = moduleBinaryPath (bundle, bundleName (bundle));
    std::setvbuf (stdout, nullptr, _IONBF, 0);

    DisplayGuard display;
    if (! display.start (ownDisplay))
        return 1;

    Host host;

    if (playSeconds > 0.0)
    {
#ifdef _WIN32
        static_cast<void> (editorClosed);
        std::printf ("--play is for Linux hosts\n");
        return 2;
#else
        Findings findings;
        const auto played = withModule (modulePath,
                                        findings,
                                        [&] (IPluginFactory& factory)
                                        {
                                            play (factory,
                                                  host,
                                                  std::chrono::milliseconds (static_cast<long> (playSeconds * 1000.0)),
                                                  ! editorClosed,
                                                  static_cast<float> (contentScale),
                                                  findings);
                                        });
        std::printf ("played %.1f s with the editor %s: %s\n",
                     playSeconds,
                     editorClosed ? "closed" : "open",
                     played && findings.problems.empty() ? "clean" : "FAILED");
        for (const auto& problem : findings.problems)
            std::printf ("    %s\n", problem.c_str());
        return played && findings.problems.empty() ? 0 : 1;
#endif
    }
    const auto baseline = measureBaseline();
#ifdef _WIN32
    std::printf ("module %s\nbaseline: %d threads, %d top-level and message-only windows of this process\n",
                 modulePath.c_str(),
                 baseline.threads,
                 static_cast<int> (baseline.windows.size()));
#else
    std::printf ("module %s\nbaseline: %d threads, %d file descriptors, %d top-level X windows\n",
                 modulePath.c_str(),
                 baseline.threads,
                 baseline.descriptors,
                 baseline.topLevelWindows);
#endif

    const auto firstKilobytes = residentKilobytes();
    long afterFirstKilobytes = 0;
    int failedIterations = 0;
    double totalMs = 0.0, slowestMs = 0.0, slowestSettleMs = 0.0;
    const auto runStart = Clock::now();

    for (int iteration = 1; iteration <= iterations; ++iteration)
    {
        Findings findings;
        IterationReport report;
        const auto start = Clock::now();
        const auto frameReferencesBefore = host.frame.references();

        if (! withModule (modulePath,
                          findings,
                          [&] (IPluginFactory& factory) { instantiateAndUse (factory, host, findings, report); }))
            return 1;

        report.milliseconds = millisecondsSince (start);
        double settleMs = 0.0;
        checkNothingLeft (modulePath, baseline, host, frameReferencesBefore, report, findings, settleMs);

        totalMs += report.milliseconds;
        slowestMs = std::max (slowestMs, report.milliseconds);
        slowestSettleMs = std::max (slowestSettleMs, settleMs);
        if (iteration == 1)
            afterFirstKilobytes = residentKilobytes();

        const auto toEditor = std::chrono::duration<double, std::milli> (report.editorStart - start).count();
        const auto inEditor = std::chrono::duration<double, std::milli> (report.editorEnd - report.editorStart).count();
        std::printf ("iteration %2d: %7.1f ms (%.0f to the editor, %.0f in it, %.0f after), editor %d events, %d child "
                     "windows, up to %d threads; back to %d "
                     "after %.1f ms: %s\n",
                     iteration,
                     report.milliseconds,
                     toEditor,
                     inEditor,
                     report.milliseconds - toEditor - inEditor,
                     report.editorDispatches,
                     report.editorChildWindows,
                     report.peakThreads,
                     threadCount(),
                     settleMs,
                     findings.problems.empty() ? "clean" : "LEAKED OR FAILED");

        for (const auto& problem : findings.problems)
            std::printf ("    %s\n", problem.c_str());

#ifdef _WIN32
        std::printf ("    up to %d top-level and message-only windows of this process while the editor was open\n",
                     report.peakWindows);
#else
        std::printf ("    while the editor was open: %d descriptors and %d timers registered with the run loop\n",
                     report.runLoopHandlers,
                     report.runLoopTimers);
#endif
        if (! findings.problems.empty())
            ++failedIterations;
    }

    std::printf ("%d iterations in %.1f s: %.1f ms each on average, slowest %.1f ms; threads settled within %.1f ms\n",
                 iterations,
                 millisecondsSince (runStart) / 1000.0,
                 totalMs / iterations,
                 slowestMs,
                 slowestSettleMs);
    if (firstKilobytes > 0)
        std::printf ("resident memory: %ld kB before, %ld kB after the first, %ld kB after the last iteration\n",
                     firstKilobytes,
                     afterFirstKilobytes,
                     residentKilobytes());

#ifndef _WIN32
    if (xErrors > 0)
        std::printf ("X errors reported to the host's handler: %d (last: code %d, request %d.%d)\n",
                     xErrors,
                     lastXError.error_code,
                     lastXError.request_code,
                     lastXError.minor_code);
#endif
    if (host.frame.references() > 1)
        std::printf ("references to the host's frame never released (JUCE 7.0.5's run loop look-up): %u\n",
                     host.frame.references() - 1);
    std::printf ("scan: %d of %d iterations clean\n", iterations - failedIterations, iterations);
    return failedIterations == 0 ? 0 : 1;
}
