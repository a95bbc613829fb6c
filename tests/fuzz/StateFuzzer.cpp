// Arbitrary bytes as a saved state. A state is applied whole or not at all, every parameter stays
// inside its range and on its grid, and an applied state saves and restores to the same values.

#include "FuzzJuceHost.h"
#include "processor/TorvexProcessor.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
using torvex::TorvexProcessor;

// Values no default and no simple state lands on, so a partly applied state cannot hide.
constexpr float startValuesRaw[] = { 12.3f, 2.0f, -7.5f, 1.0f, 91.1f, 3.3f, 64.4f, 17.7f, 3.0f };

const juce::Identifier untouchedMarker { "fuzzUntouched" };

void fail (const char* what, const juce::String& detail = {})
{
    std::fprintf (stderr, "state fuzzer: %s %s\n", what, detail.toRawUTF8());
    std::abort();
}

std::vector<float> rawValues (TorvexProcessor& processor)
{
    std::vector<float> values;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (processor.parameters.getRawParameterValue (ranged->getParameterID())->load());

    return values;
}

void setStartValues (TorvexProcessor& processor)
{
    int index = 0;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ranged->setValueNotifyingHost (ranged->convertTo0to1 (startValuesRaw[index++]));
    }

    processor.parameters.state.setProperty (untouchedMarker, true, nullptr);
}

void checkInsideRanges (TorvexProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto& range = ranged->getNormalisableRange();
        const auto raw = processor.parameters.getRawParameterValue (ranged->getParameterID())->load();

        if (! std::isfinite (raw) || raw < range.start || raw > range.end)
            fail ("parameter outside its range:", ranged->getParameterID() + " = " + juce::String (raw));

        if (range.snapToLegalValue (raw) != raw)
            fail ("parameter off its grid:", ranged->getParameterID() + " = " + juce::String (raw));
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 21))
        return -1;

    static TorvexProcessor processor;
    setStartValues (processor);
    const auto before = rawValues (processor);

    processor.setStateInformation (data, static_cast<int> (size));

    const auto after = rawValues (processor);
    checkInsideRanges (processor);

    // replaceState swaps in a whole new tree, so the marker survives exactly when nothing was applied.
    if (processor.parameters.state.hasProperty (untouchedMarker))
    {
        if (after != before)
            fail ("a refused state changed parameters");

        return 0;
    }

    const auto& tree = processor.parameters.state;

    if (tree.getNumChildren() != static_cast<int> (before.size()) ||
        static_cast<int> (tree.getProperty ("schemaVersion")) != 5)
        fail ("an applied state is not a whole current state:", tree.toXmlString());

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);

    TorvexProcessor restored;
    restored.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));

    if (rawValues (restored) != after)
        fail ("an applied state does not survive a save and restore");

    return 0;
}
