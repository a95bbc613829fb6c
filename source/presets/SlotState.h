#pragma once

#include "presets/PresetNames.h"
#include "processor/Parameters.h"

#include <juce_core/juce_core.h>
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

// Which preset a slot holds. A name alone says it, but for a file of the user's that carries the
// defaults' or a factory preset's name (copied there by hand): that preset is the user's own, listed
// beside the factory one, so the identity says whose it is, and which file it was loaded from.
struct PresetIdentity
{
    // What the name alone says: the product's preset for its names, otherwise a preset of the user's.
    PresetIdentity (const juce::String& presetName = defaultPresetName);
    PresetIdentity (const char* presetName)
        : PresetIdentity (juce::String (presetName))
    {
    }

    // The user's preset loaded from that file, whatever its name.
    static PresetIdentity userFile (const juce::String& presetName, const juce::File& presetFile);

    bool operator== (const PresetIdentity& other) const
    {
        return name == other.name && isUserPreset == other.isUserPreset && file == other.file;
    }
    bool operator!= (const PresetIdentity& other) const { return ! operator== (other); }

    juce::String name;
    bool isUserPreset = false;
    juce::File file; // none when only a name or a restored state said it (a state names no file)
};

// A slot's contents: its values, its preset and that preset's values as loaded (none once a
// restored state said it was edited, so the mark stays until the next preset).
struct SlotContents
{
    ParameterValues values {};
    PresetIdentity preset;
    std::optional<ParameterValues> presetValues;
};

// The comparison as a state holds it.
struct SavedComparison
{
    bool saved = false;
    Slot activeSlot = Slot::a;
    PresetIdentity activePreset;
    bool activeEdited = false;
    std::optional<SlotContents> inactive;
};

// An element's PARAM children, as the state's parameter code writes and reads the root's; reading
// gives none when a value is damaged.
using WriteParameters = std::function<void (juce::ValueTree& element, const ParameterValues& values)>;
using ReadParameters = std::function<std::optional<ParameterValues> (const juce::XmlElement& element)>;

// The comparison element: the active slot's letter and preset, and the other slot's preset and
// values when that slot holds more than a copy of the active one. Earlier versions' state reader
// skips it, as it reads only the root's PARAM children. A preset is saved by its name, and marked
// user="1" only where the name alone would say another: a user's preset under the defaults' or a
// factory preset's name. So every state that could be saved before says what it said then, and a
// reader that knows no mark takes the name, as before.
juce::ValueTree comparisonElement (Slot activeSlot,
                                   const SlotContents& active,
                                   const std::optional<SlotContents>& inactive,
                                   const WriteParameters& writeParameters);

// The comparison a state's root holds; the empty one when it has none, and none when it is
// damaged, which refuses the state as a damaged parameter does.
std::optional<SavedComparison> readComparison (const juce::XmlElement& root, const ReadParameters& readParameters);

} // namespace torvex
