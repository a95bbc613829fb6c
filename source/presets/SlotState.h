#pragma once

#include "presets/PresetNames.h"
#include "processor/Parameters.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <optional>

namespace torvex
{

// The two comparison slots. The parameters always hold the active one, so the host's automation
// and what is heard act on it; the other is a stored copy that nothing automates.
enum class Slot
{
    a,
    b
};

// A slot's contents: its values, its preset's name and that preset's values as loaded (none once a
// restored state said it was edited, so the mark stays until the next preset).
struct SlotContents
{
    ParameterValues values {};
    juce::String presetName;
    std::optional<ParameterValues> presetValues;
};

// The comparison as a state holds it.
struct SavedComparison
{
    bool saved = false;
    Slot activeSlot = Slot::a;
    juce::String activePresetName { defaultPresetName };
    bool activeEdited = false;
    std::optional<SlotContents> inactive;
};

// An element's PARAM children, as the state's parameter code writes and reads the root's; reading
// gives none when a value is damaged.
using WriteParameters = std::function<void (juce::ValueTree& element, const ParameterValues& values)>;
using ReadParameters = std::function<std::optional<ParameterValues> (const juce::XmlElement& element)>;

// The comparison element: the active slot's letter and preset, and the other slot's preset and
// values when that slot holds more than a copy of the active one. Earlier versions' state reader
// skips it, as it reads only the root's PARAM children.
juce::ValueTree comparisonElement (Slot activeSlot,
                                   const SlotContents& active,
                                   const std::optional<SlotContents>& inactive,
                                   const WriteParameters& writeParameters);

// The comparison a state's root holds; the empty one when it has none, and none when it is
// damaged, which refuses the state as a damaged parameter does.
std::optional<SavedComparison> readComparison (const juce::XmlElement& root, const ReadParameters& readParameters);

} // namespace torvex
