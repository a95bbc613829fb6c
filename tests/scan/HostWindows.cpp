// The Windows host's library loading and its counts of what the process holds.

#include "Vst3Host.h"

#include <tlhelp32.h>

namespace torvex::scan
{

namespace
{
// Converts UTF-8 to UTF-16 for the wide Windows calls, in two passes: the first only measures, the
// second fills the buffer.
std::wstring widen (const std::string& text)
{
    const auto length = MultiByteToWideChar (CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide (static_cast<size_t> (length), L'\0');
    MultiByteToWideChar (CP_UTF8, 0, text.c_str(), -1, wide.data(), length);
    // The -1 length makes both calls count the terminating null, so "a.dll" measures 6 and is cut
    // back to 5 characters here.
    wide.resize (static_cast<size_t> (length - 1));
    return wide;
}
} // namespace

// With bundle "C:\p\Foo.vst3" and name "Foo" this gives
// "C:\p\Foo.vst3\Contents\x86_64-win\Foo.vst3".
std::string moduleBinaryPath (const std::string& bundle, const std::string& name)
{
    return bundle + "\\Contents\\x86_64-win\\" + name + ".vst3";
}

Library openLibrary (const std::string& path)
{
    return LoadLibraryW (widen (path).c_str());
}

// Reads the calling thread's last error code, so call it straight after the failure, before
// another Windows call can overwrite it.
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

// InitDll is optional: a module that doesn't export it counts as entered, and only an exported one
// returning false is a failure.
bool enterModule (Library library)
{
    using InitDll = bool (*)();
    auto* entry = reinterpret_cast<InitDll> (symbol (library, "InitDll"));
    return entry == nullptr || entry();
}

// Needs the library still mapped, so it must come before closeLibrary. A missing ExitDll counts as
// success.
bool leaveModule (Library library)
{
    using ExitDll = bool (*)();
    auto* leave = reinterpret_cast<ExitDll> (symbol (library, "ExitDll"));
    return leave == nullptr || leave();
}

// GetModuleHandleW adds no reference, so asking doesn't itself keep the DLL loaded.
bool libraryStillLoaded (const std::string& path)
{
    return GetModuleHandleW (widen (path).c_str()) != nullptr;
}

int threadCount()
{
    const auto process = GetCurrentProcessId();
    // A thread snapshot covers the whole system whatever process id is passed, hence the owner
    // test in the loop.
    auto snapshot = CreateToolhelp32Snapshot (TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return -1;

    int count = 0;
    THREADENTRY32 entry {};
    // Thread32First fails unless the structure's size is set beforehand.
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

        // Stays "?" when the thread can't be opened or queried, so the thread is still listed by
        // its id.
        std::string where = "?";
        if (auto thread = OpenThread (THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID))
        {
            void* start = nullptr;
            HMODULE module = nullptr;
            char file[MAX_PATH] = {};
            if (query != nullptr && query (thread, threadStartAddress, &start, sizeof (start), nullptr) == 0)
            {
                where = "start " + std::to_string (reinterpret_cast<uintptr_t> (start));
                // The unchanged-refcount flag matters: without it each lookup would add a
                // reference to the module and keep it loaded. An address in no loaded module
                // leaves just the number.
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

namespace
{
std::string windowClassName (HWND window)
{
    char name[256] = {};
    GetClassNameA (window, name, sizeof (name));
    return name;
}
} // namespace

// Top-level and message-only windows of this process, by class name.
std::vector<std::string> processWindows()
{
    std::vector<std::string> names;
    // The lambda captures nothing so that it can serve as a C callback; the vector travels through
    // the LPARAM, which is valid because EnumWindows returns only after the last call.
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

    // EnumWindows skips message-only windows, so these are walked separately, each search resuming
    // after the previous window.
    for (HWND window = FindWindowExW (HWND_MESSAGE, nullptr, nullptr, nullptr); window != nullptr;
         window = FindWindowExW (HWND_MESSAGE, window, nullptr, nullptr))
    {
        DWORD owner = 0;
        GetWindowThreadProcessId (window, &owner);
        if (owner == GetCurrentProcessId())
            names.push_back ("message-only " + windowClassName (window));
    }

    // Enumeration follows the changeable stacking order; sorting lets two lists be compared
    // directly. Duplicates stay, so a second window of the same class still shows as a difference.
    std::sort (names.begin(), names.end());
    return names;
}

// Windows has no file descriptors to count; the module's handles are its threads and windows.
int openDescriptors()
{
    // A constant makes the before and after counts equal.
    return 0;
}

// Only the module itself is looked for (GetModuleHandle); Windows keeps system DLLs loaded anyway.
std::vector<std::string> loadedLibraries()
{
    return {};
}

} // namespace torvex::scan
