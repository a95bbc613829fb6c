#pragma once

#include "ChoiceButton.h"
#include "presets/PresetLibrary.h"
#include "processor/TorvexProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace torvex
{

// The header's preset bar: the current preset's name (marked when edited), which opens the preset
// menu; previous and next; and the A/B comparison with its two copies. A view of the processor's
// preset and slots: what the user chooses goes to them and to the preset library.
class PresetBar : public juce::Component
{
public:
    PresetBar (TorvexProcessor& owner, juce::File userPresetFolder);
    ~PresetBar() override;

    // The editor's tick: the name, its mark and the active slot, each set only when it changed.
    void refresh();
    void resized() override;

    // Built when it opens, so it lists the folder as it is then.
    juce::PopupMenu createMenu();

    // What the menu's dialogs end in: the library's operations, then the bar shows the outcome.
    // Saving replaces a file of that name: the dialog asks before it calls this for an existing one.
    juce::Result saveAs (const juce::String& name);
    juce::Result renameCurrent (const juce::String& newName);
    juce::Result deleteCurrent();

    const PresetLibrary& getLibrary() const noexcept { return library; }

private:
    void openMenu();
    void askForName (const juce::String& title, const juce::String& initialName, bool renaming);
    void confirmReplace (const juce::String& name);
    void tell (const juce::String& title, const juce::String& message);
    void load (const PresetIdentity& preset, const ParameterValues& values);
    void step (int direction);
    void selectSlot (Slot slot);
    void copyFrom (Slot from);

    TorvexProcessor& processor;
    PresetLibrary library;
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
