#pragma once

// The Linux host's platform: the module's shared object, an X11 window for the editor, the host's
// run loop that JUCE's editor registers its descriptors and timers with. Included by Vst3Host.h.

#include "support/PrivateXServer.h"
#include "support/XWindowCount.h"

#include <X11/Xlib.h>

#include <poll.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace torvex::scan
{

using Library = void*;

inline Display* hostDisplay = nullptr;
inline int xErrors = 0;
inline int hostXErrors = 0;
inline XErrorEvent lastXError {};

// The host's connection to the X server, and with --own-display a server of the run's own (started
// high above :0, where no stray client on the machine connects), so that no other client's
// windows change the window count.
class DisplayGuard
{
public:
    ~DisplayGuard()
    {
        if (hostDisplay != nullptr)
            XCloseDisplay (hostDisplay);
    }

    bool start (bool ownDisplay)
    {
        if (ownDisplay)
        {
            server = std::make_unique<testing::PrivateXServer> (500, 1280, 1024);

            if (! server->running())
            {
                std::printf ("cannot start Xvfb (a dependency of the test suite)\n");
                return false;
            }

            std::printf ("private X display %s\n", server->name().c_str());
        }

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
    static int topLevelWindows() { return testing::topLevelWindowCount (hostDisplay); }

private:
    std::unique_ptr<testing::PrivateXServer> server;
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

} // namespace torvex::scan
