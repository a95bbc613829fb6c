#pragma once

// The Windows host's platform: the module's DLL, a top-level HWND for the editor, the thread's
// message loop. Included by Vst3Host.h.

#ifndef NOMINMAX
    #define NOMINMAX
#endif
#include <windows.h>

namespace torvex::scan
{

using Library = HMODULE;

std::vector<std::string> processWindows();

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

} // namespace torvex::scan
