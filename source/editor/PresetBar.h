#pragma once

#include "ChoiceButton.h"
#include "presets/UserPresets.h"
#include "processor/TorvexProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>
#include <vector>

namespace torvex
{

// The header's preset bar: the current preset's name (marked when edited), which opens the preset
// menu; previous and next; and the A/B comparison with its two copies. Everything it changes goes
// through the processor, one change gesture per parameter, on the message thread.
class PresetBar : public juce::Component
{
public:
    PresetBar (TorvexProcessor& owner, juce::File userPresetFolder);
    ~PresetBar() override;

    // The editor's tick: the name, its mark and the active slot, each set only when it changed.
    void refresh();
    void resized() override;

    // A preset in menu order: the factory presets by character, then the user's readable presets.
    struct Entry
    {
        juce::String name;
        ParameterValues values;
        bool isUserPreset = false;
    };

    std::vector<Entry> presetsInMenuOrder() const;

    // Previous (-1) or next (+1) in menu order, wrapping at the ends; from a preset not in the list
    // (the defaults), next is the first and previous the last.
    void step (int direction);

    // Built when it opens, so it lists the folder as it is then.
    juce::PopupMenu createMenu();

    // The user preset operations the menu's dialogs end in. Saving replaces a file of that name:
    // the dialog asks before it calls this for an existing one.
    juce::Result saveAs (const juce::String& name);
    juce::Result renameCurrent (const juce::String& newName);
    juce::Result deleteCurrent();
    bool currentIsUserPreset() const;

    const UserPresets& getUserPresets() const noexcept { return userPresets; }

private:
    void openMenu();
    void askForName (const juce::String& title, const juce::String& initialName, bool renaming);
    void confirmReplace (const juce::String& name);
    void tell (const juce::String& title, const juce::String& message);
    void selectSlot (Slot slot);
    void copyAcross (Slot from);

    TorvexProcessor& processor;
    UserPresets userPresets;
    juce::TextButton previousButton { "<" }, nameButton, nextButton { ">" };
    ChoiceButton slotAButton, slotBButton;
    juce::TextButton copyAToBButton { "A TO B" }, copyBToAButton { "B TO A" };
    juce::String shownName;
    std::optional<bool> shownEdited;
    std::optional<Slot> shownSlot;
    std::unique_ptr<juce::AlertWindow> dialog;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBar)
};

} // namespace torvex
