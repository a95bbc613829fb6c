#include "PresetBar.h"

#include "presets/PresetNames.h"
#include "processor/Parameters.h"

namespace torvex
{

namespace
{
constexpr int rowHeightPx = 26;
constexpr int rowGapPx = 8;
constexpr int arrowWidthPx = 26;
constexpr int gapPx = 4;
constexpr int slotWidthPx = 36;

void describe (juce::Button& button,
               const juce::String& componentId,
               const juce::String& title,
               const juce::String& help)
{
    button.setComponentID (componentId);
    button.setTitle (title);
    button.setHelpText (help);
    button.setTooltip (help);
}
} // namespace

PresetBar::PresetBar (TorvexProcessor& owner, juce::File userPresetFolder)
    : processor (owner)
    , library (owner, std::move (userPresetFolder))
{
    setComponentID ("presetBar");
    describe (previousButton, "presetPrevious", "Previous preset", "Loads the previous preset in the menu's order.");
    describe (nextButton, "presetNext", "Next preset", "Loads the next preset in the menu's order.");
    describe (nameButton,
              "presetMenu",
              "Preset: " + juce::String (defaultPresetName),
              "The current preset, marked with * when edited. Opens the preset menu: factory presets, your "
              "presets, and saving, renaming and deleting your own.");
    describe (slotAButton, "slotA", "Slot A", "Compare: switches to slot A. Both slots are saved with the project.");
    describe (slotBButton, "slotB", "Slot B", "Compare: switches to slot B. Both slots are saved with the project.");
    describe (copyAToBButton, "copyAToB", "Copy A to B", "Copies slot A's settings and preset into slot B.");
    describe (copyBToAButton, "copyBToA", "Copy B to A", "Copies slot B's settings and preset into slot A.");

    previousButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (1); };
    nameButton.onClick = [this] { openMenu(); };
    slotAButton.onClick = [this] { selectSlot (Slot::a); };
    slotBButton.onClick = [this] { selectSlot (Slot::b); };
    copyAToBButton.onClick = [this] { copyFrom (Slot::a); };
    copyBToAButton.onClick = [this] { copyFrom (Slot::b); };

    slotAButton.setButtonText ("A");
    slotBButton.setButtonText ("B");

    for (auto [slotButton, slot] : { std::pair (&slotAButton, Slot::a), std::pair (&slotBButton, Slot::b) })
        slotButton->valueText = [this, slot = slot]
        { return processor.presets.getActiveSlot() == slot ? juce::String ("active") : juce::String ("inactive"); };

    for (auto* button : std::initializer_list<juce::Button*> {
             &previousButton, &nameButton, &nextButton, &slotAButton, &slotBButton, &copyAToBButton, &copyBToAButton })
        addAndMakeVisible (*button);

    refresh();
}

PresetBar::~PresetBar() = default;

void PresetBar::resized()
{
    auto top = getLocalBounds().removeFromTop (rowHeightPx);
    previousButton.setBounds (top.removeFromLeft (arrowWidthPx));
    nextButton.setBounds (top.removeFromRight (arrowWidthPx));
    nameButton.setBounds (top.reduced (gapPx, 0));

    auto bottom = getLocalBounds().withTrimmedTop (rowHeightPx + rowGapPx).removeFromTop (rowHeightPx);
    slotAButton.setBounds (bottom.removeFromLeft (slotWidthPx));
    bottom.removeFromLeft (gapPx);
    slotBButton.setBounds (bottom.removeFromLeft (slotWidthPx));
    bottom.removeFromLeft (2 * gapPx);
    const auto copyWidth = (bottom.getWidth() - gapPx) / 2;
    copyAToBButton.setBounds (bottom.removeFromLeft (copyWidth));
    copyBToAButton.setBounds (bottom.removeFromRight (copyWidth));
}

void PresetBar::refresh()
{
    const auto name = processor.presets.getPresetName();
    const auto edited = processor.presets.isPresetEdited();

    if (name != shownName || shownEdited != edited)
    {
        shownName = name;
        shownEdited = edited;
        nameButton.setButtonText (edited ? name + " *" : name);
        nameButton.setTitle ("Preset: " + (edited ? name + ", edited" : name));
    }

    const auto slot = processor.presets.getActiveSlot();

    if (shownSlot != slot)
    {
        shownSlot = slot;
        slotAButton.setToggleState (slot == Slot::a, juce::dontSendNotification);
        slotBButton.setToggleState (slot == Slot::b, juce::dontSendNotification);
    }
}

void PresetBar::load (const PresetIdentity& preset, const ParameterValues& values)
{
    processor.presets.loadPreset (preset, values);
    refresh();
}

void PresetBar::step (int direction)
{
    library.step (direction);
    refresh();
}

juce::PopupMenu PresetBar::createMenu()
{
    juce::PopupMenu menu;
    const auto safeThis = juce::Component::SafePointer<PresetBar> (this);
    const auto ownPresets = library.yourPresets();
    const auto* currentOwn = library.currentAmong (ownPresets);

    const auto loadItem = [&] (const PresetIdentity& preset, const ParameterValues& values, bool isCurrent)
    {
        juce::PopupMenu::Item item (preset.name);
        item.setTicked (isCurrent);
        item.setAction (
            [safeThis, preset, values]
            {
                if (safeThis != nullptr)
                    safeThis->load (preset, values);
            });
        return item;
    };

    menu.addItem (
        loadItem (defaultPresetName, processor.defaultValues(), library.isCurrentProductPreset (defaultPresetName)));

    for (int character = 0; character < numCharacters; ++character)
    {
        menu.addSectionHeader (characterChoiceNames[static_cast<size_t> (character)]);

        for (const auto* preset : PresetLibrary::factoryPresetsOf (character))
            menu.addItem (
                loadItem (preset->name, processor.valuesOf (*preset), library.isCurrentProductPreset (preset->name)));
    }

    menu.addSectionHeader ("Your presets");

    if (const auto problem = library.getUserPresets().folderProblem(); problem.isNotEmpty())
        menu.addItem (juce::PopupMenu::Item ("(the folder of your presets: " + problem + ")").setEnabled (false));
    else if (ownPresets.empty())
        menu.addItem (juce::PopupMenu::Item ("(none saved yet)").setEnabled (false));

    for (const auto& preset : ownPresets)
    {
        if (preset.values.has_value())
            menu.addItem (
                loadItem (PresetIdentity::userFile (preset.name, preset.file), *preset.values, &preset == currentOwn));
        else
            menu.addItem (
                juce::PopupMenu::Item (preset.name + " (unreadable: " + preset.problem + ")").setEnabled (false));
    }

    menu.addSeparator();
    const auto own = currentOwn != nullptr;
    menu.addItem ("Save as...",
                  [safeThis]
                  {
                      if (safeThis != nullptr)
                          safeThis->askForName ("Save preset", safeThis->processor.presets.getPresetName(), false);
                  });
    menu.addItem ("Rename...",
                  own,
                  false,
                  [safeThis]
                  {
                      if (safeThis != nullptr)
                          safeThis->askForName ("Rename preset", safeThis->processor.presets.getPresetName(), true);
                  });
    menu.addItem ("Delete",
                  own,
                  false,
                  [safeThis]
                  {
                      if (safeThis != nullptr)
                          if (const auto result = safeThis->deleteCurrent(); result.failed())
                              safeThis->tell ("Delete preset", result.getErrorMessage());
                  });
#if ! (JUCE_IOS || JUCE_ANDROID)
    menu.addItem ("Show folder",
                  [safeThis]
                  {
                      if (safeThis != nullptr)
                      {
                          const auto& folder = safeThis->library.getUserPresets().getFolder();
                          folder.createDirectory();
                          folder.startAsProcess();
                      }
                  });
#endif
    return menu;
}

void PresetBar::openMenu()
{
    createMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&nameButton));
}

juce::Result PresetBar::saveAs (const juce::String& name)
{
    const auto saved = library.saveAs (name);
    refresh();
    return saved;
}

juce::Result PresetBar::renameCurrent (const juce::String& newName)
{
    const auto renamed = library.renameCurrent (newName);
    refresh();
    return renamed;
}

juce::Result PresetBar::deleteCurrent()
{
    const auto removed = library.deleteCurrent();
    refresh();
    return removed;
}

void PresetBar::selectSlot (Slot slot)
{
    processor.presets.selectSlot (slot);
    refresh();
}

void PresetBar::copyFrom (Slot from)
{
    processor.presets.copyFrom (from);
    refresh();
}

void PresetBar::askForName (const juce::String& title, const juce::String& initialName, bool renaming)
{
    dialog = std::make_unique<juce::AlertWindow> (title, "Name:", juce::MessageBoxIconType::NoIcon, this);
    dialog->addTextEditor ("name", initialName == defaultPresetName ? juce::String() : initialName);
    dialog->addButton (renaming ? "Rename" : "Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    dialog->enterModalState (
        true,
        juce::ModalCallbackFunction::create (
            [safeThis = juce::Component::SafePointer<PresetBar> (this), title, renaming] (int chosen)
            {
                if (safeThis == nullptr || safeThis->dialog == nullptr)
                    return;

                const auto name = safeThis->dialog->getTextEditorContents ("name");
                safeThis->dialog.reset();

                if (chosen != 1)
                    return;

                if (const auto problem = presetNameProblem (name); problem.isNotEmpty())
                    return safeThis->tell (title, problem);

                if (! renaming && safeThis->library.getUserPresets().exists (name))
                    return safeThis->confirmReplace (name);

                const auto result = renaming ? safeThis->renameCurrent (name) : safeThis->saveAs (name);

                if (result.failed())
                    safeThis->tell (title, result.getErrorMessage());
            }),
        false);
}

void PresetBar::confirmReplace (const juce::String& name)
{
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon,
                                        "Save preset",
                                        "A preset named \"" + name + "\" exists. Replace it?",
                                        "Replace",
                                        "Cancel",
                                        this,
                                        juce::ModalCallbackFunction::create (
                                            [safeThis = juce::Component::SafePointer<PresetBar> (this), name] (int ok)
                                            {
                                                if (safeThis == nullptr || ok == 0)
                                                    return;

                                                if (const auto result = safeThis->saveAs (name); result.failed())
                                                    safeThis->tell ("Save preset", result.getErrorMessage());
                                            }));
}

void PresetBar::tell (const juce::String& title, const juce::String& message)
{
    juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, title, message, "OK", this);
}

} // namespace torvex
