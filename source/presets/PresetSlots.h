#pragma once

#include "presets/SlotState.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace torvex
{

// The parameters as the slots see them, all in host order; the processor provides them.
class PresetParameters
{
public:
    virtual ~PresetParameters() = default;

    virtual ParameterValues currentValues() const noexcept = 0;
    virtual ParameterValues defaultValues() const = 0;

    // Sets every parameter that differs once, inside its own change gesture, as a user's edit does.
    virtual void applyValues (const ParameterValues& values) = 0;
};

// The active preset's name and edited mark and the two comparison slots, on the message thread and
// on whichever thread the host saves or restores the state on; never on the audio thread.
class PresetSlots
{
public:
    // Reads the parameters' defaults: a new instance shows the unedited defaults on slot A.
    explicit PresetSlots (PresetParameters& parameters);

    void loadPreset (const PresetIdentity& preset, const ParameterValues& values);
    PresetIdentity getPreset() const;
    juce::String getPresetName() const;
    bool isPresetEdited() const; // true when a parameter differs from the preset as loaded

    // The parameters were set to values outside the slots (the host's program change): they are the
    // preset as loaded.
    void presetLoaded (const PresetIdentity& preset);

    void renamePreset (const PresetIdentity& from, const PresetIdentity& to); // the active slot's, if it is from
    void forgetPreset (const PresetIdentity& preset); // a deleted preset: the active slot shows edited defaults

    Slot getActiveSlot() const;
    void selectSlot (Slot slot);
    void copyActiveToInactive();
    void copyInactiveToActive();
    void copyFrom (Slot from); // into the other slot, whichever is active

    // A saved state: the parameters' own tree, made by parameterTree (from the values given while a
    // switch is under way, from the parameters themselves when none are), with the comparison
    // appended once there is something to remember, so that a state that never used the comparison
    // or a preset is the same as before the comparison existed.
    juce::ValueTree stateToSave (
        const std::function<juce::ValueTree (const std::optional<ParameterValues>& arrivingValues)>& parameterTree,
        const WriteParameters& writeParameters) const;

    // A restored state, once its values are in the parameters. A state without a comparison names
    // no preset: it shows as the defaults, edited where it differs.
    void restore (const SavedComparison& comparison, const ParameterValues& values);

private:
    SlotContents activeContents() const;
    void makeActive (const SlotContents& contents, Slot slot, const std::optional<SlotContents>& leaving);

    PresetParameters& parameters;

    // Everything below is read and written under slotLock. A change of slot sends its values out
    // with the lock released, because a host may answer a parameter change by asking for the state
    // on another thread; until they are all out, arrivingContents holds the slot being switched to
    // and a save writes it as it will be once they are, so no saved state holds half of one slot and
    // half of the other. The audio thread never takes the lock: it reads only the parameters.
    juce::CriticalSection slotLock;
    Slot activeSlot = Slot::a;
    PresetIdentity activePreset;
    std::optional<ParameterValues> activePresetValues;
    std::optional<SlotContents> inactiveContents; // none: the other slot is still the active one's copy
    std::optional<SlotContents> arrivingContents;

    JUCE_DECLARE_NON_COPYABLE (PresetSlots)
};

} // namespace torvex
