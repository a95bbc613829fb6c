#pragma once

#include "BundleFactory.h"

namespace torvex::host
{

// The VST 3 SDK's moduleinfo.json document for the bundle (its Contents/Resources/moduleinfo.json),
// built from a factory record read from the module itself.
juce::var moduleInfoOf (const juce::File& bundle, const FactoryRecord& factory);

} // namespace torvex::host
