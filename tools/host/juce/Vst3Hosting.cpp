// JUCE's VST 3 hosting (VST3PluginFormat) on its own, built with JUCE_PLUGINHOST_VST3 on, beside
// the rest of juce_audio_processors, which torvex_juce builds without it. The preamble is the one
// juce_audio_processors.cpp gives its sources.
#define JUCE_CORE_INCLUDE_NATIVE_HEADERS 1
#define JUCE_CORE_INCLUDE_OBJC_HELPERS 1
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#define JUCE_GUI_BASICS_INCLUDE_SCOPED_THREAD_DPI_AWARENESS_SETTER 1
#define JUCE_GRAPHICS_INCLUDE_COREGRAPHICS_HELPERS 1

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#if JUCE_LINUX
    #include <X11/Xlib.h>
    #include <X11/Xutil.h>
    #include <sys/utsname.h>
    #undef KeyPress
#endif

namespace juce
{
// juce_audio_processors.cpp defines this helper for the hosting code it includes.
template <typename Callback>
void callOnMessageThread (Callback&& callback)
{
    if (MessageManager::getInstance()->existsAndIsLockedByCurrentThread())
    {
        callback();
        return;
    }

    WaitableEvent completionEvent;

    MessageManager::callAsync (
        [&callback, &completionEvent]
        {
            callback();
            completionEvent.signal();
        });

    completionEvent.wait();
}
} // namespace juce

// The hosting code uses the flag cache without including it.
#include <juce_audio_processors/utilities/juce_FlagCache.h>

#include <juce_audio_processors/format_types/juce_VST3PluginFormat.cpp>
