#include "SlotState.h"

#include "presets/PresetFolder.h"

namespace torvex
{

namespace
{
const juce::Identifier comparisonType { "COMPARISON" };
const juce::Identifier slotType { "SLOT" };
const juce::Identifier activeAttribute { "active" };
const juce::Identifier presetAttribute { "preset" };
const juce::Identifier editedAttribute { "edited" };
const juce::Identifier userAttribute { "user" };

juce::ValueTree presetProperties (const juce::Identifier& type, const SlotContents& contents)
{
    juce::ValueTree tree (type);
    tree.setProperty (presetAttribute, contents.preset.name, nullptr);
    tree.setProperty (editedAttribute, contents.presetValues == contents.values ? "0" : "1", nullptr);

    if (contents.preset.isUserPreset && isFactoryName (contents.preset.name))
        tree.setProperty (userAttribute, "1", nullptr);

    return tree;
}

// A slot's preset and edited mark; false when either is damaged.
bool readPresetOf (const juce::XmlElement& element, PresetIdentity& preset, bool& edited)
{
    preset = PresetIdentity (element.getStringAttribute (presetAttribute));
    const auto editedText = element.getStringAttribute (editedAttribute);
    edited = editedText == "1";

    if (element.hasAttribute (userAttribute))
    {
        if (element.getStringAttribute (userAttribute) != "1")
            return false;

        preset.isUserPreset = true;
    }

    return presetNameProblem (preset.name).isEmpty() && (edited || editedText == "0");
}
} // namespace

PresetIdentity::PresetIdentity (const juce::String& presetName)
    : name (presetName)
    , isUserPreset (! isFactoryName (presetName))
{
}

PresetIdentity PresetIdentity::userFile (const juce::String& presetName, const juce::File& presetFile)
{
    PresetIdentity preset (presetName);
    preset.isUserPreset = true;
    preset.file = presetFile;
    return preset;
}

juce::ValueTree comparisonElement (Slot activeSlot,
                                   const SlotContents& active,
                                   const std::optional<SlotContents>& inactive,
                                   const WriteParameters& writeParameters)
{
    auto comparison = presetProperties (comparisonType, active);
    comparison.setProperty (activeAttribute, activeSlot == Slot::a ? "A" : "B", nullptr);

    if (inactive.has_value())
    {
        auto slot = presetProperties (slotType, *inactive);
        writeParameters (slot, inactive->values);
        comparison.appendChild (slot, nullptr);
    }

    return comparison;
}

std::optional<SavedComparison> readComparison (const juce::XmlElement& root, const ReadParameters& readParameters)
{
    SavedComparison comparison;
    const auto* element = root.getChildByName (comparisonType);

    if (element == nullptr)
        return comparison;

    comparison.saved = true;
    const auto activeText = element->getStringAttribute (activeAttribute);

    if ((activeText != "A" && activeText != "B") ||
        ! readPresetOf (*element, comparison.activePreset, comparison.activeEdited))
        return std::nullopt;

    comparison.activeSlot = activeText == "A" ? Slot::a : Slot::b;

    if (const auto* slot = element->getChildByName (slotType))
    {
        SlotContents inactive;
        bool edited = false;

        if (! readPresetOf (*slot, inactive.preset, edited))
            return std::nullopt;

        const auto values = readParameters (*slot);

        if (! values.has_value())
            return std::nullopt;

        inactive.values = *values;
        inactive.presetValues = edited ? std::nullopt : values;
        comparison.inactive = inactive;
    }

    return comparison;
}

} // namespace torvex
