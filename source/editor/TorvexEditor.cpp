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

// What a tick may repaint. Each takes a pixel more on every side than its drawing, so the rounded
// bar ends and the text's anti-aliased edges are always repainted whole.
juce::Rectangle<int> meterArea (int meterLeftPx)
{
    return { meterLeftPx - 28, meterTopPx - 1, 68, 198 }; // track, caption and value down to y = 444
}

// A moving bar and a changing reading are repainted apart: the two are a few hundred pixels of the
// meter's 68 x 198, and software painting and the copy to the screen cost by the pixel.
juce::Rectangle<int> meterBarArea (int meterLeftPx)
{
    return { meterLeftPx - 1, meterTopPx - 1, meterWidthPx + 2, meterHeightPx + 2 };
}

// Where a meter's reading is drawn, centred.
juce::Rectangle<int> meterValueBox (int meterLeftPx)
{
    return { meterLeftPx - 27, 426, 66, 18 };
}

// The rows of a bar that change when its fill moves: from the higher top down to the lower top's
// rounded corners, a pixel more either way for the anti-aliased edges. A bar shorter than its two
// corners changes shape as a whole, as does a first showing (no previous fill).
juce::Rectangle<int> meterBarChange (int meterLeftPx, float fromFill, float toFill)
{
    const auto height = static_cast<float> (meterHeightPx);

    if (fromFill < 0.0f || std::min (fromFill, toFill) * height < 2.0f * meterCornerPx + 1.0f)
        return meterBarArea (meterLeftPx);

    const auto topOf = [height] (float fill) { return static_cast<float> (meterTopPx) + height * (1.0f - fill); };
    const auto upper = static_cast<int> (std::floor (std::min (topOf (fromFill), topOf (toFill)))) - 1;
    const auto lower = static_cast<int> (std::ceil (std::max (topOf (fromFill), topOf (toFill)) + meterCornerPx)) + 1;
    return meterBarArea (meterLeftPx).getIntersection ({ meterLeftPx - 1, upper, meterWidthPx + 2, lower - upper });
}

const juce::Rectangle<int> descriptionArea { 37, 155, 486, 25 };
const juce::Rectangle<int> latencyArea { 35, 623, 150, 20 };
const juce::Rectangle<int> gainReductionBox { 190, 624, 110, 18 };

// The readings' font: they are drawn with it and their changed areas measured with it.
juce::Font readingFont()
{
    return makeFont (11.0f);
}

// Where a centred one-line reading's glyphs fall in its box, with room for anti-aliased and
// overhanging edges: a reading that changes repaints where the old and the new text stand, not its
// whole box.
juce::Rectangle<int> readingChange (const juce::String& from, const juce::String& to, juce::Rectangle<int> box)
{
    const auto extent = [&box] (const juce::String& text)
    {
        const auto width = std::min (readingFont().getStringWidthFloat (text), static_cast<float> (box.getWidth()));
        const auto left = static_cast<float> (box.getX()) + (static_cast<float> (box.getWidth()) - width) * 0.5f;
        return juce::Rectangle<float> (
                   left, static_cast<float> (box.getY()), width, static_cast<float> (box.getHeight()))
            .getSmallestIntegerContainer();
    };

    return extent (from).getUnion (extent (to)).expanded (3, 1).getIntersection (box.expanded (1));
}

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
    g.setFont (readingFont());
    g.drawText (caption, x - 22, 405, 56, 18, juce::Justification::centred, true);
    g.drawText (MeterDisplay::valueText (level), meterValueBox (x), juce::Justification::centred, true);
}
} // namespace

TorvexEditor::TorvexEditor (TorvexProcessor& owner)
    : juce::AudioProcessorEditor (owner)
    , processorRef (owner)
    , refreshPacer (refreshRateHz)
{
    setLookAndFeel (&look);
    setSize (editorWidthPx, editorHeightPx);

    // The layout never changes size, only scale. JUCE's LV2 UI maps its window back through the
    // scale rounding up, which at a fractional scale would grow the editor by a row every time the
    // host rescaled it; the limits hold it.
    setResizeLimits (editorWidthPx, editorHeightPx, editorWidthPx, editorHeightPx);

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
    timerCallback();
#if JUCE_LINUX || JUCE_BSD
    // JUCE's window here already wakes the message thread at the screen's refresh rate to send
    // out repaints; the ticks ride on those wake-ups, and what a tick repaints goes out in the same
    // pass. A timer of its own would add 30 wake-ups a second, each a thread switch on JUCE's
    // timer thread and on the host's UI thread.
    refreshAttachment.emplace (this,
                               [this]
                               {
                                   if (refreshPacer.tickDue (juce::Time::getMillisecondCounterHiRes()))
                                       timerCallback();
                               });
#else
    startTimerHz (refreshRateHz);
#endif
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
        characterButtons[j].setToggleState (static_cast<int> (j) == idx, juce::dontSendNotification);

        // Every Amount is read on every tick, so automation shows at once; the text is rebuilt
        // only when its number changed, so a still editor builds no strings.
        const auto percent =
            juce::roundToInt (processorRef.parameters.getRawParameterValue (characterAmountIds[j])->load());

        if (percent != shown.amountPercents[j])
        {
            shown.amountPercents[j] = percent;
            characterButtons[j].setButtonText (characterNames[j] + " " + juce::String (percent) + "%");
        }
    }

    updateMeters();
    repaintChangedReadings();
}

// Software painting of the whole window 30 times a second is what an open editor cost; the
// controls repaint themselves when their value or text changes, and the painted readings here.
void TorvexEditor::repaintChangedReadings()
{
    const auto repaintIfChanged = [this] (auto& shownValue, const auto& value, juce::Rectangle<int> area)
    {
        if (shownValue != value)
        {
            shownValue = value;
            repaint (area);
        }
    };

    // A reading repaints where its old and its new text stand.
    const auto repaintReadingIfChanged = [this] (juce::String& shownText, juce::String text, juce::Rectangle<int> box)
    {
        if (text != shownText)
        {
            repaint (readingChange (shownText, text, box));
            shownText = std::move (text);
        }
    };

    const auto repaintMeter = [this, &repaintReadingIfChanged] (int meterLeftPx, float level, ShownMeter& meter)
    {
        const auto fill = MeterDisplay::barFill (level);
        const auto over = level > 1.0f;

        if (over != meter.over)
            repaint (meterBarArea (meterLeftPx)); // the whole bar changes colour
        else if (fill != meter.fill)
            repaint (meterBarChange (meterLeftPx, meter.fill, fill));

        meter.fill = fill;
        meter.over = over;
        repaintReadingIfChanged (meter.text, MeterDisplay::valueText (level), meterValueBox (meterLeftPx));
    };

    repaintMeter (inMeterLeftPx, displayedInput, shown.input);
    repaintMeter (outMeterLeftPx, displayedOutput, shown.output);

    repaintIfChanged (shown.character, selectedCharacter (processorRef), descriptionArea);
    repaintIfChanged (shown.latencyText, MeterDisplay::latencyText (processorRef.getLatencySamples()), latencyArea);
    repaintReadingIfChanged (
        shown.gainReductionText, MeterDisplay::gainReductionText (displayedGainReduction), gainReductionBox);
}

void TorvexEditor::setScaleFactor (float newScale)
{
    hostScale = newScale;
    applyScale();
}

// The layout stays 560 x 655; the transform draws it, text and strokes included, at the scaled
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

    // A tick repaints small areas; laying out text that falls outside them is most of a paint's
    // cost, so each group is drawn only where it meets the area being painted (with room to spare
    // for glyphs reaching past their boxes).
    if (g.clipRegionIntersects ({ 0, 0, editorWidthPx, 100 }))
    {
        g.setColour (Palette::accent);
        g.setFont (makeFont (13.0f));
        g.drawText ("BRANNOWAY", 36, 23, 220, 20, juce::Justification::left, true);

        g.setColour (Palette::text);
        g.setFont (makeFont (33.0f, juce::Font::bold));
        g.drawText ("TORVEX", 34, 44, 200, 43, juce::Justification::left, true);
    }

    if (g.clipRegionIntersects (descriptionArea.expanded (4)))
    {
        g.setColour (Palette::mutedText);
        g.setFont (makeFont (12.0f));
        g.drawText (characterDescriptions[static_cast<size_t> (selectedCharacter (processorRef))],
                    38,
                    156,
                    484,
                    23,
                    juce::Justification::centred,
                    true);
    }

    if (g.clipRegionIntersects (meterArea (inMeterLeftPx).expanded (4)))
        drawMeter (g, inMeterLeftPx, displayedInput, "IN");

    if (g.clipRegionIntersects (meterArea (outMeterLeftPx).expanded (4)))
        drawMeter (g, outMeterLeftPx, displayedOutput, "OUT");

    if (g.clipRegionIntersects ({ 0, 600, editorWidthPx, editorHeightPx - 600 }))
    {
        g.setColour (Palette::panel);
        g.drawHorizontalLine (608, 36.0f, 524.0f);

        g.setColour (Palette::mutedText);
        g.setFont (readingFont());
        g.drawText (MeterDisplay::latencyText (processorRef.getLatencySamples()),
                    36,
                    624,
                    148,
                    18,
                    juce::Justification::left,
                    true);
        g.drawText (MeterDisplay::gainReductionText (displayedGainReduction),
                    gainReductionBox,
                    juce::Justification::centred,
                    true);
        g.drawText ("v0.5.0", 450, 624, 74, 18, juce::Justification::right, true);
    }
}

} // namespace torvex
