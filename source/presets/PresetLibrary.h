#pragma once

#include "presets/Presets.h"
#include "presets/SlotState.h"
#include "presets/UserPresets.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace torvex
{

class TorvexProcessor;

// The presets a user chooses from, and the rules of the user's own: the defaults, the factory
// presets by character and the user's readable presets; saving, renaming and deleting the user's,
// never under a factory preset's name. Every change goes through the processor's slots, one change
// gesture per parameter, on the message thread.
class PresetLibrary
{
public:
    PresetLibrary (TorvexProcessor& processor, juce::File userPresetFolder);

    // The factory presets of one character in the table's order: the menu lists them so, and
    // previous and next step through them so.
    static std::vector<const FactoryPreset*> factoryPresetsOf (int character);

    // A preset in menu order: the factory presets by character, then the user's readable presets.
    struct Entry
    {
        juce::String name;
        ParameterValues values;
        bool isUserPreset = false;
        juce::File file; // a user's preset's own

        PresetIdentity identity() const { return isUserPreset ? PresetIdentity::userFile (name, file) : name; }
    };

    std::vector<Entry> presetsInMenuOrder() const;

    // What "Your presets" lists: the folder's presets, readable or not, but for a factory preset's
    // own file there (its name and settings), which is that factory preset and listed once, as it.
    std::vector<UserPresets::Preset> yourPresets() const;

    // Which listed preset is the current one. The defaults or a factory preset (by its name) when
    // the current preset is no user's and has that name; of the user's presets (as yourPresets lists
    // them) the one whose file the current preset was loaded from, or after a restored state, which
    // names no file, the first of its name. A user's file under a factory name is therefore never the
    // factory preset, nor the reverse.
    bool isCurrentProductPreset (const juce::String& name) const;
    const UserPresets::Preset* currentAmong (const std::vector<UserPresets::Preset>& yours) const;

    // Loads the previous (-1) or next (+1) preset in menu order, wrapping at the ends; from a preset
    // not in the list (the defaults), next is the first and previous the last.
    void step (int direction);

    // Saving replaces a file of that name: the editor asks before it calls this for an existing one.
    juce::Result saveAs (const juce::String& name);
    juce::Result renameCurrent (const juce::String& newName);
    juce::Result deleteCurrent();

    const UserPresets& getUserPresets() const noexcept { return userPresets; }

private:
    std::vector<Entry> menuOrderOf (const std::vector<UserPresets::Preset>& yours) const;

    TorvexProcessor& processor;
    UserPresets userPresets;
};

} // namespace torvex
