#pragma once

// How many windows stand at the top of an X display's screen: what a test compares before and
// after a plug-in's editor has come and gone.

#include <X11/Xlib.h>

namespace torvex::testing
{

// Every window at the top of the display's screen, whoever made it; -1 when the server cannot say.
inline int topLevelWindowCount (Display* display)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    XSync (display, False);

    if (XQueryTree (display, DefaultRootWindow (display), &root, &parent, &children, &count) == 0)
        return -1;

    if (children != nullptr)
        XFree (children);

    return static_cast<int> (count);
}

} // namespace torvex::testing
