#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvex::host
{

// Call first in main, before any X call. JUCE sets up Xlib's thread support and a forgiving X
// error handler only for its own applications; a host that embeds plug-in windows needs both
// (otherwise Xlib's default handler ends the process on the first harmless X error).
void initialiseHostProcess();

struct EditorCapture
{
    int width = 0;
    int height = 0;
    juce::Image image;
    bool hadEditor = false;
};

// Opens the instance's editor in a top-level window, runs the message loop for the given time
// while a thread processes noise through the instance, grabs the window's pixels and closes.
// contentScale is what a host on a scaled desktop tells the view (VST 3 content scale).
juce::Result captureEditor (juce::AudioPluginInstance& instance,
                            int runMilliseconds,
                            EditorCapture& capture,
                            float contentScale = 1.0f);

// The same audio and message loop for the same time with the editor closed: the baseline that the
// editor's CPU cost is measured against. With emptyWindow, the host's window is shown all the same,
// with nothing in it, so that what the host's own window costs is in the baseline too.
juce::Result runWithEditorClosed (juce::AudioPluginInstance& instance,
                                  int runMilliseconds,
                                  bool emptyWindow = false,
                                  float contentScale = 1.0f);

} // namespace torvex::host
