#include "TorvexEditor.h"
#include "DiagnosticInfo.h"

#include "EditorFont.h"
#include "MeterDisplay.h"
#include "Palette.h"
#include "processor/Parameters.h"
#include "processor/TorvexProcessor.h"

namespace torvex
{

const std::array<juce::String, numCharacters> characterNames = []
{
    std::array<juce::String, numCharacters> names;

    for (size_t i = 0; i < names.size(); ++i)
        names[i] = juce::String (characterChoiceNames[i]).toUpperCase();

    return names;
}();

const std::array<juce::String, numCharacters> characterDescriptions {
    "Body and gentle harmonic colour",
    "Transient weight and forward mids",
    "Presence and a more open top end",
    "Dense mids and highs, with full low-end weight"
};

namespace
{
constexpr int editorWidthPx = 560;
constexpr int editorHeightPx = 655;
constexpr int tooltipDelayMs = 700;
constexpr int refreshRateHz = 30;

// The IN bar mirrors the OUT bar about the knob's centre column.
constexpr juce::Point<int> inBarTopLeft { 96, 248 };
constexpr juce::Point<int> outBarTopLeft { 454, 248 };

// The painted groups. A group is drawn only where the area being painted meets it, with room to
// spare for glyphs reaching past their boxes; a changed reading repaints its box and a pixel more
// for the anti-aliased edges.
constexpr int glyphOverhangPx = 4;
const juce::Rectangle<int> headerArea { 0, 0, editorWidthPx, 100 };
const juce::Rectangle<int> descriptionBox { 38, 156, 484, 23 };
const juce::Rectangle<int> footerArea { 0, 600, editorWidthPx, editorHeightPx - 600 };
const juce::Rectangle<int> latencyBox { 36, 624, 148, 18 };
const juce::Rectangle<int> gainReductionBox { 190, 624, 110, 18 };
const juce::Rectangle<int> versionBox { 450, 624, 74, 18 };

int selectedCharacter (TorvexProcessor& processor)
{
    return choiceIndexFromRaw (Parameter::character, processor.parameterHandles.rawValue (Parameter::character));
}

// The double-click on a slider returns it to its parameter's default.
double defaultValueOf (Parameter parameter)
{
    return static_cast<double> (specOf (parameter).defaultValue);
}

// How a slider shows: the Amount knob with its value below, the faders with theirs to the right.
struct SliderShape
{
    juce::Slider::SliderStyle style;
    juce::Slider::TextEntryBoxPosition boxPosition;
    int boxWidthPx;
};

constexpr SliderShape knob { juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow, 100 };
constexpr SliderShape fader { juce::Slider::LinearHorizontal, juce::Slider::TextBoxRight, 85 };

// A slider shows its parameter's unit and is found by its parameter's id.
struct SliderDescription
{
    Parameter parameter;
    const char* name;
    SliderShape shape;
    const char* tooltip;
};

void setUpSlider (juce::Slider& slider, const SliderDescription& description)
{
    const auto& spec = specOf (description.parameter);
    slider.setSliderStyle (description.shape.style);
    slider.setTextBoxStyle (description.shape.boxPosition, false, description.shape.boxWidthPx, 26);
    slider.setTextValueSuffix (unitSuffix (spec.unit));
    slider.setTooltip (description.tooltip);
    slider.setName (description.name);
    slider.setTitle (description.name);
    slider.setComponentID (spec.id);
}

// The control and its parts (a slider's value box, a box's label), which JUCE makes focusable
// when they can be edited. Typing into a value box still takes the focus: its text editor is
// made only for the edit and grabs the keyboard itself.
void leaveKeyboardWithHost (juce::Component& component)
{
    component.setWantsKeyboardFocus (false);
    component.setMouseClickGrabsKeyboardFocus (false);

    for (auto* part : component.getChildren())
        leaveKeyboardWithHost (*part);
}
} // namespace

TorvexEditor::TorvexEditor (TorvexProcessor& owner, juce::File userPresetFolder)
    : juce::AudioProcessorEditor (owner)
    , processorRef (owner)
    , presetBar (owner, std::move (userPresetFolder))
    , gainReductionReading ("Gain reduction",
                            "The most the character is reducing the level, held briefly.",
                            [this] { return MeterDisplay::gainReductionValueText (displayedGainReduction); })
    , refreshPacer (refreshRateHz)
{
    setLookAndFeel (&look);
    setSize (editorWidthPx, editorHeightPx);

    // The layout never changes size, only scale. JUCE's LV2 UI maps its window back through the
    // scale rounding up, which at a fractional scale would grow the editor by a row every time the
    // host rescaled it; the limits hold it.
    setResizeLimits (editorWidthPx, editorHeightPx, editorWidthPx, editorHeightPx);

    describeControls();

    addAndMakeVisible (presetBar);
    addAndMakeVisible (gainReductionReading);
    addAndMakeVisible (inMeter);
    addAndMakeVisible (outMeter);
    addAndMakeVisible (amountSlider);
    addAndMakeVisible (mixSlider);
    addAndMakeVisible (outputSlider);
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (oversamplingBox);

    // The sliders' value boxes and the box's label were built while these controls had no parent,
    // so they copied LookAndFeel_V4's colours; refresh them from the look now that they have one.
    sendLookAndFeelChange();

    addCharacterButtons();
    attachControls();

    // A click on a control must leave the keyboard with the host, so that its keys (the space bar
    // for play and stop above all) keep working; only a value box being typed into takes it, for
    // as long as it is edited. A click on a control that does not want the focus would otherwise
    // still pass it up to the editor and on to the first child that takes it.
    setWantsKeyboardFocus (false);
    setMouseClickGrabsKeyboardFocus (false);

    for (auto* child : getChildren())
        leaveKeyboardWithHost (*child);

    addMouseListener (&hoverWatcher, true);

    sizePercent = settings.sizePercent();
    applyScale();

    // Binds the knob and labels it before the window is first shown.
    updateDisplayedState();
#if JUCE_LINUX || JUCE_BSD
    // JUCE's window here already wakes the message thread at the screen's refresh rate to send
    // out repaints; the ticks ride on those wake-ups, and what a tick repaints goes out in the same
    // pass. A timer of its own would add a wake-up every tick, each a thread switch on JUCE's
    // timer thread and on the host's UI thread.
    refreshAttachment.emplace (this,
                               [this]
                               {
                                   if (refreshPacer.tickDue (juce::Time::getMillisecondCounterHiRes()))
                                       updateDisplayedState();
                               });
#else
    startTimerHz (refreshRateHz);
#endif
}

// The controls' and meters' looks, the texts a screen reader reads from them and the ids they are
// found by.
void TorvexEditor::describeControls()
{
    setUpSlider (amountSlider,
                 { Parameter::warmAmount,
                   "Amount",
                   knob,
                   "Processing strength for the selected character. Each character remembers its own Amount." });
    setUpSlider (mixSlider,
                 { Parameter::mix,
                   specOf (Parameter::mix).name,
                   fader,
                   "0%: original audio. 100%: processed audio. Output adjusts both signals." });
    setUpSlider (outputSlider,
                 { Parameter::output,
                   "Output level",
                   fader,
                   "Final output gain. There is no limiter; leave headroom in your DAW." });
    mixSlider.setDoubleClickReturnValue (true, defaultValueOf (Parameter::mix));
    outputSlider.setDoubleClickReturnValue (true, defaultValueOf (Parameter::output));

    mixLabel.setText ("DRY / WET", juce::dontSendNotification);
    outputLabel.setText ("OUTPUT", juce::dontSendNotification);
    oversamplingLabel.setText ("OVERSAMPLING", juce::dontSendNotification);

    for (auto* label : { &amountLabel, &mixLabel, &outputLabel, &oversamplingLabel })
    {
        label->setColour (juce::Label::textColourId, Palette::mutedText);
        label->setJustificationType (juce::Justification::centred);
        label->setAccessible (false); // each control's title says what the label says
        addAndMakeVisible (*label);
    }

    const auto& oversampling = specOf (Parameter::oversampling);
    oversamplingBox.addItemList (toStringArray (oversampling.choices), 1);
    oversamplingBox.setName (oversampling.name);
    oversamplingBox.setTitle (oversampling.name);
    oversamplingBox.setComponentID (oversampling.id);
    oversamplingBox.setTooltip ("Higher factors reduce aliasing and use more CPU. Delay compensation stays constant.");

    bypassButton.setComponentID (specOf (Parameter::bypass).id);
    inMeter.setComponentID ("inputMeter");
    outMeter.setComponentID ("outputMeter");
    gainReductionReading.setComponentID ("gainReduction");
    bypassButton.setTitle (specOf (Parameter::bypass).name);
    bypassButton.setTooltip ("Passes the audio through unprocessed, with the same delay.");
    inMeter.setTitle ("Input level");
    outMeter.setTitle ("Output level");
    inMeter.setHelpText ("The input's peak level, falling back between peaks.");
    outMeter.setHelpText ("The output's peak level, falling back between peaks.");
}

void TorvexEditor::addCharacterButtons()
{
    const auto& mode = specOf (Parameter::character);

    for (int i = 0; i < numCharacters; ++i)
    {
        auto& button = characterButtons[static_cast<size_t> (i)];
        const auto& amount = specOf (characterAmounts[static_cast<size_t> (i)]);
        button.setButtonText (characterNames[static_cast<size_t> (i)]);
        button.setComponentID (mode.id + juce::String (i));
        button.setTooltip (characterDescriptions[static_cast<size_t> (i)]);
        button.setTitle (mode.choices.texts[static_cast<size_t> (i)]);
        button.valueText = [this, &amount]
        {
            return juce::String (valueText (amount, processorRef.parameterHandles.rawValue (amount.parameter))) +
                   unitSuffix (amount.unit) + " Amount";
        };
        button.onClick = [this, i]
        {
            auto& character = processorRef.parameterHandles[Parameter::character];
            character.beginChangeGesture();
            character.setValueNotifyingHost (character.convertTo0to1 (static_cast<float> (i)));
            character.endChangeGesture();
            updateDisplayedState();
        };
        addAndMakeVisible (button);
    }
}

void TorvexEditor::attachControls()
{
    auto& state = processorRef.parameters;
    mixAttachment = std::make_unique<SliderAttachment> (state, specOf (Parameter::mix).id, mixSlider);
    outputAttachment = std::make_unique<SliderAttachment> (state, specOf (Parameter::output).id, outputSlider);
    bypassAttachment = std::make_unique<ButtonAttachment> (state, specOf (Parameter::bypass).id, bypassButton);
    oversamplingAttachment =
        std::make_unique<ComboBoxAttachment> (state, specOf (Parameter::oversampling).id, oversamplingBox);
}

TorvexEditor::~TorvexEditor()
{
    stopTimer(); // the ticks stop first, on either source
    refreshAttachment.reset();
    removeMouseListener (&hoverWatcher);
    setLookAndFeel (nullptr);
}

void TorvexEditor::resized()
{
    presetBar.setBounds (184, 22, 229, 60);
    bypassButton.setBounds (425, 27, 105, 28);
    inMeter.setBounds (LevelMeter::boundsForBarAt (inBarTopLeft));
    outMeter.setBounds (LevelMeter::boundsForBarAt (outBarTopLeft));

    for (int i = 0; i < numCharacters; ++i)
        characterButtons[static_cast<size_t> (i)].setBounds (48 + 119 * i, 112, 107, 35);

    amountLabel.setBounds (190, 190, 180, 23);
    amountSlider.setBounds (161, 213, 238, 235);
    mixLabel.setBounds (36, 468, 87, 26);
    mixSlider.setBounds (124, 464, 387, 34);
    outputLabel.setBounds (36, 510, 87, 26);
    outputSlider.setBounds (124, 506, 387, 34);
    oversamplingLabel.setBounds (144, 558, 150, 30);
    oversamplingBox.setBounds (304, 558, 104, 30);
    gainReductionReading.setBounds (gainReductionBox);
}

void TorvexEditor::timerCallback()
{
    updateDisplayedState();
}

void TorvexEditor::updateDisplayedState()
{
    presetBar.refresh();

    const auto idx = selectedCharacter (processorRef);

    if (idx != shownCharacter)
        selectCharacter (idx);

    for (size_t j = 0; j < characterButtons.size(); ++j)
    {
        characterButtons[j].setToggleState (static_cast<int> (j) == idx, juce::dontSendNotification);

        // Every Amount is read on every tick, so automation shows at once; the text is rebuilt
        // only when its number changed, so a still editor builds no strings.
        const auto percent = juce::roundToInt (processorRef.parameterHandles.rawValue (characterAmounts[j]));

        if (percent != shown.amountPercents[j])
        {
            shown.amountPercents[j] = percent;
            characterButtons[j].setButtonText (characterNames[j] + " " + juce::String (percent) + "%");
        }
    }

    inMeter.takePeak (processorRef.inputMeter.exchange (0.0f));
    outMeter.takePeak (processorRef.outputMeter.exchange (0.0f));
    displayedGainReduction = MeterDisplay::nextReading (displayedGainReduction,
                                                        MeterDisplay::gainReductionDecayPerTick,
                                                        processorRef.gainReductionMeter.exchange (0.0f));
    repaintChangedReadings();
}

// Software painting of the whole window on every tick is what an open editor cost; the
// controls and the meters repaint themselves when what they show changes, and the painted readings
// here.
void TorvexEditor::repaintChangedReadings()
{
    if (const auto character = selectedCharacter (processorRef); character != shown.character)
    {
        shown.character = character;
        repaint (descriptionBox.expanded (1));
    }

    if (auto text = MeterDisplay::latencyText (processorRef.getLatencySamples()); text != shown.latencyText)
    {
        shown.latencyText = std::move (text);
        repaint (latencyBox.expanded (1));
    }

    // The reading repaints where its old and its new text stand.
    if (auto text = MeterDisplay::gainReductionText (displayedGainReduction); text != shown.gainReductionText)
    {
        repaint (MeterDisplay::readingChange (shown.gainReductionText, text, gainReductionBox));
        shown.gainReductionText = std::move (text);
    }
}

void TorvexEditor::setScaleFactor (float newScale)
{
    hostScale = newScale;
    applyScale();
}

// The layout keeps its size; the transform draws it, text and strokes included, at the scaled
// resolution, and JUCE's client resizes the host's window to the transformed bounds.
void TorvexEditor::applyScale()
{
    juce::AudioProcessorEditor::setScaleFactor (hostScale * static_cast<float> (sizePercent) / 100.0f);
}

void TorvexEditor::chooseSize (int percent)
{
    sizePercent = percent;
    settings.setSizePercent (percent);
    applyScale();
}

void TorvexEditor::mouseDown (const juce::MouseEvent& event)
{
    if (! event.mods.isPopupMenu())
        return;

    juce::PopupMenu menu;
    menu.addSectionHeader ("Editor size");

    for (auto percent : EditorSettings::sizePercents)
    {
        juce::PopupMenu::Item item (juce::String (percent) + " %");
        item.setTicked (percent == sizePercent);
        item.setAction (
            [safeThis = juce::Component::SafePointer<TorvexEditor> (this), percent]
            {
                if (safeThis != nullptr)
                    safeThis->chooseSize (percent);
            });
        menu.addItem (std::move (item));
    }

    // What a fault report needs, and the guide installed in the bundle beside this module.
    menu.addSeparator();
    menu.addItem ("Copy diagnostic info",
                  [safeThis = juce::Component::SafePointer<TorvexEditor> (this)]
                  {
                      if (safeThis != nullptr)
                          juce::SystemClipboard::copyTextToClipboard (diagnosticInfo (safeThis->processorRef));
                  });
    const auto guide = installedGuide (juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    menu.addItem ("User guide", guide.existsAsFile(), false, [guide] { guide.startAsProcess(); });

    // The target component gives the menu the editor's scale; the area puts it at the mouse.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (
        juce::Rectangle<int> (1, 1).withPosition (event.getScreenPosition())));
}

void TorvexEditor::showTooltips (bool pointerOverEditor)
{
    if (! pointerOverEditor)
        tooltipWindow.reset();
    else if (! tooltipWindow.has_value())
        leaveKeyboardWithHost (tooltipWindow.emplace (this, tooltipDelayMs)); // a click on a tip included
}

void TorvexEditor::HoverWatcher::mouseEnter (const juce::MouseEvent&)
{
    editor.showTooltips (true);
}

// Moving from the background onto a control (or back) leaves one component for another inside
// the editor; only a pointer that has left the editor's area takes the tooltips away.
void TorvexEditor::HoverWatcher::mouseExit (const juce::MouseEvent& event)
{
    if (! editor.getLocalBounds().toFloat().contains (event.getEventRelativeTo (&editor).position))
        editor.showTooltips (false);
}

void TorvexEditor::selectCharacter (int character)
{
    const auto index = static_cast<size_t> (character);

    // The old binding goes first, so two attachments never drive the knob at once.
    const auto& amount = specOf (characterAmounts[index]);
    amountAttachment.reset();
    amountAttachment = std::make_unique<SliderAttachment> (processorRef.parameters, amount.id, amountSlider);
    amountSlider.setDoubleClickReturnValue (true, defaultValueOf (amount.parameter));
    amountLabel.setText (characterNames[index] + " AMOUNT", juce::dontSendNotification);
    amountSlider.setTitle (amount.name);
    shownCharacter = character;
}

void TorvexEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);

    // A tick repaints small areas; laying out text that falls outside them is most of a paint's
    // cost, so each group is drawn only where it meets the area being painted.
    if (g.clipRegionIntersects (headerArea))
    {
        g.setColour (Palette::accent);
        g.setFont (makeFont (13.0f));
        g.drawText ("BRANNOWAY", 36, 23, 220, 20, juce::Justification::left, true);

        g.setColour (Palette::text);
        g.setFont (makeFont (33.0f, juce::Font::bold));
        g.drawText ("TORVEX", 34, 44, 200, 43, juce::Justification::left, true);
    }

    if (g.clipRegionIntersects (descriptionBox.expanded (glyphOverhangPx)))
    {
        g.setColour (Palette::mutedText);
        g.setFont (makeFont (12.0f));
        g.drawText (characterDescriptions[static_cast<size_t> (selectedCharacter (processorRef))],
                    descriptionBox,
                    juce::Justification::centred,
                    true);
    }

    if (g.clipRegionIntersects (footerArea))
    {
        g.setColour (Palette::panel);
        g.drawHorizontalLine (608, 36.0f, 524.0f);

        g.setColour (Palette::mutedText);
        g.setFont (MeterDisplay::readingFont());
        g.drawText (
            MeterDisplay::latencyText (processorRef.getLatencySamples()), latencyBox, juce::Justification::left, true);
        g.drawText (MeterDisplay::gainReductionText (displayedGainReduction),
                    gainReductionBox,
                    juce::Justification::centred,
                    true);
        g.drawText ("v" JucePlugin_VersionString, versionBox, juce::Justification::right, true);
    }
}

} // namespace torvex
