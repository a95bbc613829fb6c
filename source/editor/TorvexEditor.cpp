#include "TorvexEditor.h"

#include "EditorFont.h"
#include "MeterDisplay.h"
#include "Palette.h"
#include "processor/Parameters.h"
#include "processor/TorvexProcessor.h"

namespace torvex
{

const std::array<juce::String, numCharacters> characterNames { "WARM", "PUNCH", "AIR", "DENSE" };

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

constexpr int meterTopPx = 248;
constexpr int meterHeightPx = 144; // the bar bottoms out at y = 392
constexpr int meterWidthPx = 10;
constexpr float meterCornerPx = 4.0f;
constexpr int inMeterLeftPx = 96;
constexpr int outMeterLeftPx = 454; // mirrors the IN meter about the knob's centre column x = 280

int selectedCharacter (TorvexProcessor& processor)
{
    return choiceIndexFromRaw (processor.parameters.getRawParameterValue (ParameterIds::mode)->load());
}

void setUpSlider (juce::Slider& slider,
                  juce::Slider::SliderStyle style,
                  juce::Slider::TextEntryBoxPosition boxPosition,
                  int boxWidth,
                  const juce::String& suffix,
                  double doubleClickValue,
                  const juce::String& tooltip,
                  const juce::String& name,
                  const juce::String& componentId)
{
    slider.setSliderStyle (style);
    slider.setTextBoxStyle (boxPosition, false, boxWidth, 26);
    slider.setTextValueSuffix (suffix);
    slider.setDoubleClickReturnValue (true, doubleClickValue);
    slider.setTooltip (tooltip);
    slider.setName (name);
    slider.setComponentID (componentId);
}

void drawMeter (juce::Graphics& g, int x, float level, const juce::String& caption)
{
    const auto fill = MeterDisplay::barFill (level);
    const auto left = static_cast<float> (x);
    const auto top = static_cast<float> (meterTopPx);
    const auto width = static_cast<float> (meterWidthPx);
    const auto height = static_cast<float> (meterHeightPx);

    g.setColour (Palette::panel);
    g.fillRoundedRectangle (left, top, width, height, meterCornerPx);

    g.setColour (MeterDisplay::barColour (level, Palette::accent));
    g.fillRoundedRectangle (left, top + height * (1.0f - fill), width, height * fill, meterCornerPx);

    g.setColour (Palette::mutedText);
    g.setFont (makeFont (11.0f));
    g.drawText (caption, x - 22, 405, 56, 18, juce::Justification::centred, true);
    g.drawText (MeterDisplay::valueText (level), x - 27, 426, 66, 18, juce::Justification::centred, true);
}
} // namespace

TorvexEditor::TorvexEditor (TorvexProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , processorRef (owner)
    , tooltipWindow (this, tooltipDelayMs)
{
    setLookAndFeel (&look);
    setSize (editorWidthPx, editorHeightPx);

    setUpSlider (amountSlider,
                 juce::Slider::RotaryHorizontalVerticalDrag,
                 juce::Slider::TextBoxBelow,
                 100,
                 " %",
                 50.0,
                 "Processing strength for the selected character. Each character remembers its own Amount.",
                 "Amount",
                 "amount");
    setUpSlider (mixSlider,
                 juce::Slider::LinearHorizontal,
                 juce::Slider::TextBoxRight,
                 85,
                 " %",
                 50.0,
                 "0%: original audio. 100%: processed audio. Output adjusts both signals.",
                 "Dry/Wet",
                 "mix");
    setUpSlider (outputSlider,
                 juce::Slider::LinearHorizontal,
                 juce::Slider::TextBoxRight,
                 85,
                 " dB",
                 2.0,
                 "Final output gain. There is no limiter; leave headroom in your DAW.",
                 "Output level",
                 "output");

    mixLabel.setText ("DRY / WET", juce::dontSendNotification);
    outputLabel.setText ("OUTPUT", juce::dontSendNotification);
    oversamplingLabel.setText ("OVERSAMPLING", juce::dontSendNotification);

    for (auto* label : { &amountLabel, &mixLabel, &outputLabel, &oversamplingLabel })
    {
        label->setColour (juce::Label::textColourId, Palette::mutedText);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }

    oversamplingBox.addItemList ({ "Off", "4x", "8x", "16x" }, 1);
    oversamplingBox.setName ("Oversampling");
    oversamplingBox.setComponentID ("oversampling");
    oversamplingBox.setTooltip ("Higher factors reduce aliasing and use more CPU. Delay compensation stays constant.");

    addAndMakeVisible (amountSlider);
    addAndMakeVisible (mixSlider);
    addAndMakeVisible (outputSlider);
    addAndMakeVisible (bypassButton);
    addAndMakeVisible (oversamplingBox);

    // The sliders' value boxes and the box's label were built while these controls had no parent,
    // so they copied LookAndFeel_V4's colours; refresh them from the look now that they have one.
    sendLookAndFeelChange();

    for (int i = 0; i < numCharacters; ++i)
    {
        auto& button = characterButtons[static_cast<size_t> (i)];
        button.setButtonText (characterNames[static_cast<size_t> (i)]);
        button.setComponentID ("mode" + juce::String (i));
        button.setTooltip (characterDescriptions[static_cast<size_t> (i)]);
        button.onClick = [this, i]
        {
            if (auto* mode = processorRef.parameters.getParameter (ParameterIds::mode))
            {
                mode->beginChangeGesture();
                mode->setValueNotifyingHost (mode->convertTo0to1 (static_cast<float> (i)));
                mode->endChangeGesture();
            }

            timerCallback();
        };
        addAndMakeVisible (button);
    }

    auto& state = processorRef.parameters;
    mixAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::mix, mixSlider);
    outputAttachment = std::make_unique<SliderAttachment> (state, ParameterIds::output, outputSlider);
    bypassAttachment = std::make_unique<ButtonAttachment> (state, ParameterIds::bypass, bypassButton);
    oversamplingAttachment = std::make_unique<ComboBoxAttachment> (state, ParameterIds::oversampling, oversamplingBox);

    // Binds the knob and labels it before the window is first shown.
    timerCallback();
    startTimerHz (refreshRateHz);
}

TorvexEditor::~TorvexEditor()
{
    stopTimer();
    setLookAndFeel (nullptr);
}

void TorvexEditor::resized()
{
    bypassButton.setBounds (425, 27, 105, 28);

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
}

void TorvexEditor::timerCallback()
{
    const auto idx = selectedCharacter (processorRef);

    if (idx != shownCharacter)
        selectCharacter (idx);

    for (size_t j = 0; j < characterButtons.size(); ++j)
    {
        const auto amount = processorRef.parameters.getRawParameterValue (characterAmountIds[j])->load();
        characterButtons[j].setToggleState (static_cast<int> (j) == idx, juce::dontSendNotification);
        characterButtons[j].setButtonText (characterNames[j] + " " + juce::String (juce::roundToInt (amount)) + "%");
    }

    updateMeters();
    repaint();
}

void TorvexEditor::selectCharacter (int character)
{
    const auto index = static_cast<size_t> (character);

    // The old binding goes first, so two attachments never drive the knob at once.
    amountAttachment.reset();
    amountAttachment =
        std::make_unique<SliderAttachment> (processorRef.parameters, characterAmountIds[index], amountSlider);
    amountLabel.setText (characterNames[index] + " AMOUNT", juce::dontSendNotification);
    shownCharacter = character;
}

void TorvexEditor::updateMeters()
{
    using namespace MeterDisplay;

    displayedInput = nextReading (displayedInput, levelDecayPerTick, processorRef.inputMeter.exchange (0.0f));
    displayedOutput = nextReading (displayedOutput, levelDecayPerTick, processorRef.outputMeter.exchange (0.0f));
    displayedGainReduction = nextReading (
        displayedGainReduction, gainReductionDecayPerTick, processorRef.gainReductionMeter.exchange (0.0f));
}

void TorvexEditor::paint (juce::Graphics& g)
{
    g.fillAll (Palette::background);

    g.setColour (Palette::accent);
    g.setFont (makeFont (13.0f));
    g.drawText ("BRANNOWAY", 36, 23, 220, 20, juce::Justification::left, true);

    g.setColour (Palette::text);
    g.setFont (makeFont (33.0f, juce::Font::bold));
    g.drawText ("TORVEX", 34, 44, 200, 43, juce::Justification::left, true);

    g.setColour (Palette::mutedText);
    g.setFont (makeFont (12.0f));
    g.drawText (characterDescriptions[static_cast<size_t> (selectedCharacter (processorRef))],
                38,
                156,
                484,
                23,
                juce::Justification::centred,
                true);

    drawMeter (g, inMeterLeftPx, displayedInput, "IN");
    drawMeter (g, outMeterLeftPx, displayedOutput, "OUT");

    g.setColour (Palette::panel);
    g.drawHorizontalLine (608, 36.0f, 524.0f);

    g.setColour (Palette::mutedText);
    g.setFont (makeFont (11.0f));
    g.drawText (MeterDisplay::latencyText (processorRef.getLatencySamples()),
                36,
                624,
                148,
                18,
                juce::Justification::left,
                true);
    g.drawText (MeterDisplay::gainReductionText (displayedGainReduction),
                190,
                624,
                110,
                18,
                juce::Justification::centred,
                true);
    g.drawText ("v0.5.0", 450, 624, 74, 18, juce::Justification::right, true);
}

} // namespace torvex
