#pragma once

#include <juce_core/juce_core.h>

namespace torvex::host
{

// True when both paths name the same file once links and relative parts are resolved.
bool isSameFile (const juce::File& a, const juce::File& b);

} // namespace torvex::host
