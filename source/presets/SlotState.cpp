#include "SlotState.h"

namespace torvex
{

namespace
{
const juce::Identifier comparisonType { "COMPARISON" };
const juce::Identifier slotType { "SLOT" };
const juce::Identifier activeAttribute { "active" };
const juce::Identifier presetAttribute { "preset" };
const juce::Identifier editedAttribute { "edited" };

juce::ValueTree presetProperties (const juce::Identifier& type, const SlotContents& contents)
{
    juce::ValueTree tree (type);
    tree.setProperty (presetAttribute, contents.presetName, nullptr);
    tree.setProperty (editedAttribute, contents.presetValues == contents.values ? "0" : "1", nullptr);
    return tree;
}

// A slot's preset name and edited mark; false when either is damaged.
bool readPresetOf (const juce::XmlElement& element, juce::String& name, bool& edited)
{
    name = element.getStringAttribute (presetAttribute);
    const auto editedText = element.getStringAttribute (editedAttribute);
    edited = editedText == "1";
    return presetNameProblem (name).isEmpty() && (edited || editedText == "0");
}
} // namespace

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
        ! readPresetOf (*element, comparison.activePresetName, comparison.activeEdited))
        return std::nullopt;

    comparison.activeSlot = activeText == "A" ? Slot::a : Slot::b;

    if (const auto* slot = element->getChildByName (slotType))
    {
        SlotContents inactive;
        bool edited = false;

        if (! readPresetOf (*slot, inactive.presetName, edited))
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
