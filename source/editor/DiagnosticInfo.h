#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace torvex
{

class TorvexProcessor;

// What a fault report needs, as the editor's "Copy diagnostic info" puts it on the clipboard: the
// version and format, the host as JUCE names it, the operating system, the sample rate, block size,
// kernels and latency the instance runs with, and its settings as one line of torvex-host options.
juce::String diagnosticInfo (const TorvexProcessor& processor);

// Every parameter as "--set ID=VALUE" in host order, each value in the parameter's own units (a
// number, or a choice's text) as torvex-host render --set reads it, exact to the stored value.
juce::String settingsAsHostOptions (const TorvexProcessor& processor);

// The user guide installed inside the bundle whose module binary is given: Contents/Resources/Guide
// in a VST 3 bundle, Guide in an LV2 bundle. A file that does not exist when there is none.
juce::File installedGuide (const juce::File& moduleBinary);

} // namespace torvex
