#pragma once

#include "AccessibleReading.h"
#include "ChoiceBox.h"
#include "ChoiceButton.h"
#include "EditorSettings.h"
#include "LevelMeter.h"
#include "PresetBar.h"
#include "RefreshPacer.h"
#include "TorvexLook.h"
#include "dsp/CharacterTunings.h"
#include "presets/UserPresets.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <memory>
#include <optional>

namespace torvex
{

class TorvexProcessor;

// Indexed by Character: the parameter's choice texts in capitals.
extern const std::array<juce::String, numCharacters> characterNames;
extern const std::array<juce::String, numCharacters> characterDescriptions;

// The plug-in window: a fixed layout, shown at the host's scale times the size the user chose (from
// a right-click on the background), bringing what it shows up to date on a steady tick.
class TorvexEditor : public juce::AudioProcessorEditor, public juce::Timer
{
public:
    // The user's presets are listed from and saved to userPresetFolder.
    explicit TorvexEditor (TorvexProcessor& owner, juce::File userPresetFolder = UserPresets::defaultFolder());
    ~TorvexEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The tick, while the editor is on screen (on Linux from the window's refresh, elsewhere from the
    // timer): rebinds the Amount knob when "mode" changed, refreshes the buttons, takes up the meters
    // and repaints what changed. The character buttons call it too, so a click shows at once.
    void updateDisplayedState();

    // The host's content scale (JUCE's VST 3 client passes it here); the user's size multiplies it.
    void setScaleFactor (float newScale) override;

    // A right-click on the background opens the menu: the sizes, "Copy diagnostic info" and "User
    // guide".
    void mouseDown (const juce::MouseEvent& event) override;

private:
    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    void timerCallback() override;
    void describeControls();
    void addCharacterButtons();
    void attachControls();
    void selectCharacter (int character);
    void repaintChangedReadings();
    void applyScale();
    void chooseSize (int percent);
    void showTooltips (bool pointerOverEditor);

    // JUCE's tooltip window polls the mouse about twenty times a second, asking the window system
    // where the pointer is, for as long as it exists; so it exists only while the pointer is over
    // the editor or one of its controls, the only time a tip can show.
    struct HoverWatcher : juce::MouseListener
    {
        explicit HoverWatcher (TorvexEditor& e)
            : editor (e)
        {
        }
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent& event) override;
        TorvexEditor& editor;
    };

    // What the painted readings showed when last repainted, so a tick repaints only what moved.
    struct ShownReadings
    {
        juce::String gainReductionText, latencyText;
        int character = -1;
        std::array<int, numCharacters> amountPercents { -1, -1, -1, -1 };
    };

    // Declaration order is the teardown order in reverse: the look outlives every component that
    // draws with it, and each attachment dies before the component it drives.
    TorvexProcessor& processorRef;
    TorvexLook look;
    std::optional<juce::TooltipWindow> tooltipWindow;
    HoverWatcher hoverWatcher { *this };
    LevelMeter inMeter { "IN" }, outMeter { "OUT" };
    PresetBar presetBar;
    juce::Slider amountSlider, mixSlider, outputSlider;
    juce::Label amountLabel, mixLabel, outputLabel, oversamplingLabel;
    ChoiceBox oversamplingBox;
    juce::ToggleButton bypassButton { "BYPASS" };
    std::array<ChoiceButton, numCharacters> characterButtons;
    AccessibleReading gainReductionReading;
    std::unique_ptr<SliderAttachment> amountAttachment, mixAttachment, outputAttachment;
    std::unique_ptr<ButtonAttachment> bypassAttachment;
    std::unique_ptr<ComboBoxAttachment> oversamplingAttachment;
    int shownCharacter = -1; // the Character whose Amount the knob is bound to
    float displayedGainReduction = 0.0f; // dB
    ShownReadings shown;
    EditorSettings settings;
    int sizePercent = EditorSettings::defaultSizePercent;
    float hostScale = 1.0f;
    RefreshPacer refreshPacer;
    std::optional<juce::VBlankAttachment> refreshAttachment; // Linux: the ticks' source

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TorvexEditor)
};

} // namespace torvex
