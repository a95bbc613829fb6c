#include "PresetSlots.h"

namespace torvex
{

PresetSlots::PresetSlots (PresetParameters& presetParameters)
    : parameters (presetParameters)
    , activePresetValues (presetParameters.defaultValues())
{
}

void PresetSlots::loadPreset (const PresetIdentity& preset, const ParameterValues& values)
{
    parameters.applyValues (values);
    presetLoaded (preset);
}

void PresetSlots::presetLoaded (const PresetIdentity& preset)
{
    const juce::ScopedLock scope (slotLock);
    activePreset = preset;
    activePresetValues = parameters.currentValues(); // as the parameters snapped them
}

void PresetSlots::renamePreset (const PresetIdentity& from, const PresetIdentity& to)
{
    const juce::ScopedLock scope (slotLock);

    if (activePreset == from)
        activePreset = to;
}

void PresetSlots::forgetPreset (const PresetIdentity& preset)
{
    const juce::ScopedLock scope (slotLock);

    if (activePreset == preset)
    {
        activePreset = {};
        activePresetValues = parameters.defaultValues();
    }
}

PresetIdentity PresetSlots::getPreset() const
{
    const juce::ScopedLock scope (slotLock);
    return activePreset;
}

juce::String PresetSlots::getPresetName() const
{
    return getPreset().name;
}

bool PresetSlots::isPresetEdited() const
{
    const juce::ScopedLock scope (slotLock);
    return activePresetValues != parameters.currentValues();
}

Slot PresetSlots::getActiveSlot() const
{
    const juce::ScopedLock scope (slotLock);
    return activeSlot;
}

SlotContents PresetSlots::activeContents() const
{
    const juce::ScopedLock scope (slotLock);
    return { parameters.currentValues(), activePreset, activePresetValues };
}

void PresetSlots::makeActive (const SlotContents& contents, Slot slot, const std::optional<SlotContents>& leaving)
{
    {
        const juce::ScopedLock scope (slotLock);
        arrivingContents = contents;
        activeSlot = slot;

        if (leaving.has_value())
            inactiveContents = leaving;
    }

    parameters.applyValues (contents.values);
    const auto unedited = contents.presetValues == contents.values;

    const juce::ScopedLock scope (slotLock);
    activePreset = contents.preset;
    activePresetValues = unedited ? std::optional (parameters.currentValues()) : contents.presetValues;
    arrivingContents.reset();
}

void PresetSlots::selectSlot (Slot slot)
{
    SlotContents leaving, arriving;
    {
        const juce::ScopedLock scope (slotLock);

        if (slot == activeSlot)
            return;

        // The first switch finds the other slot a copy of the active one.
        leaving = { parameters.currentValues(), activePreset, activePresetValues };
        arriving = inactiveContents.value_or (leaving);
    }

    makeActive (arriving, slot, leaving);
}

void PresetSlots::copyActiveToInactive()
{
    const auto contents = activeContents();
    const juce::ScopedLock scope (slotLock);
    inactiveContents = contents;
}

void PresetSlots::copyInactiveToActive()
{
    std::optional<SlotContents> other;
    {
        const juce::ScopedLock scope (slotLock);
        other = inactiveContents;
    }

    if (other.has_value())
        makeActive (*other, getActiveSlot(), std::nullopt);
}

void PresetSlots::copyFrom (Slot from)
{
    if (getActiveSlot() == from)
        copyActiveToInactive();
    else
        copyInactiveToActive();
}

juce::ValueTree PresetSlots::stateToSave (
    const std::function<juce::ValueTree (const std::optional<ParameterValues>& arrivingValues)>& parameterTree,
    const WriteParameters& writeParameters) const
{
    const juce::ScopedLock scope (slotLock);
    auto state = parameterTree (arrivingContents.has_value() ? std::optional (arrivingContents->values) : std::nullopt);
    const auto active =
        arrivingContents.value_or (SlotContents { parameters.currentValues(), activePreset, activePresetValues });

    if (inactiveContents.has_value() || activeSlot == Slot::b || active.preset != PresetIdentity())
        state.appendChild (comparisonElement (activeSlot, active, inactiveContents, writeParameters), nullptr);

    return state;
}

void PresetSlots::restore (const SavedComparison& comparison, const ParameterValues& values)
{
    const juce::ScopedLock scope (slotLock);
    activeSlot = comparison.activeSlot;
    activePreset = comparison.activePreset;
    activePresetValues = comparison.activeEdited ? std::nullopt : std::optional (values);
    inactiveContents = comparison.inactive;

    if (! comparison.saved)
        activePresetValues = parameters.defaultValues();
}

} // namespace torvex
