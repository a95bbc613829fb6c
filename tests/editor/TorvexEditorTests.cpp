#include "EditorTestSupport.h"

#include <array>
#include <atomic>
#include <thread>
#include <vector>

namespace torvex::testing
{
namespace
{

// Records every parameter change and gesture the processor reports to its host.
struct HostListener : juce::AudioProcessorListener
{
    struct Counts
    {
        int changes = 0;
        int gestureBegins = 0;
        int gestureEnds = 0;
    };

    // Allocates one zeroed entry per parameter up front, so a parameter that is never reported
    // still reads as zero instead of being absent.
    explicit HostListener (int numParameters)
        : counts (static_cast<size_t> (numParameters))
    {
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override { ++at (index).changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        ++at (index).gestureBegins;
    }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        ++at (index).gestureEnds;
    }

    // Uses the checked vector access: an index outside the parameter list throws and fails the
    // test instead of writing past the counters.
    Counts& at (int index) { return counts.at (static_cast<size_t> (index)); }

    std::vector<Counts> counts;
};

// Translates an id into the index that host callbacks use, so a test can look up its HostListener
// entry. The id has to exist, since the result of the lookup is dereferenced directly.
int parameterIndex (TorvexProcessor& processor, const juce::String& id)
{
    return processor.parameters.getParameter (id)->getParameterIndex();
}

// Four values that differ from each other even after rounding to whole percent (11, 22, 33, 44),
// so a knob or button bound to the wrong character shows up as a wrong number.
constexpr std::array<float, numCharacters> distinctAmounts { 11.1f, 22.2f, 33.3f, 44.4f };

void setDistinctAmounts (TorvexProcessor& processor)
{
    for (size_t i = 0; i < distinctAmounts.size(); ++i)
        setParameter (processor, characterAmountIds[i], distinctAmounts[i]);
}

class EditorPerMode : public EditorFixture, public ::testing::WithParamInterface<int>
{
};

// Opening an editor attaches controls to parameters, and an attachment that wrote its starting
// value back would mark a session as changed or record automation. The test therefore checks the
// display for each mode and also that the host heard no change or gesture start.
TEST_P (EditorPerMode, OpensBoundToTheSelectedCharacterWithoutWritingAnyParameter)
{
    const auto mode = GetParam();
    setDistinctAmounts (processor);
    setParameter (processor, ParameterIds::mode, static_cast<float> (mode));

    // The listener goes on after the setup calls and comes off before the checks, so the counts
    // cover the opening of the editor and nothing else.
    HostListener host (processor.getParameters().size());
    processor.addListener (&host);
    openEditor();
    processor.removeListener (&host);

    EXPECT_EQ (editor->getWidth(), 560);
    EXPECT_EQ (editor->getHeight(), 655);
#if JUCE_LINUX || JUCE_BSD
    // Here the ticks come from the window's refresh once the editor is on screen: a timer of its
    // own would wake the host's UI thread 30 more times a second.
    EXPECT_FALSE (editor->isTimerRunning());
#else
    EXPECT_TRUE (editor->isTimerRunning());
    // Integer division makes the interval 33 ms, slightly more than 30 ticks a second.
    EXPECT_EQ (editor->getTimerInterval(), 1000 / 30);
#endif

    const auto expected = distinctAmounts[static_cast<size_t> (mode)];
    EXPECT_NEAR (amountSlider().getValue(), expected, 1.0e-4);
    EXPECT_EQ (amountLabel().getText(), characterNames[static_cast<size_t> (mode)] + " AMOUNT");

    const std::array<juce::String, numCharacters> buttonTexts { "WARM 11%", "PUNCH 22%", "AIR 33%", "DENSE 44%" };

    for (int j = 0; j < numCharacters; ++j)
    {
        EXPECT_EQ (characterButton (j).getToggleState(), j == mode) << j;
        EXPECT_EQ (characterButton (j).getButtonText(), buttonTexts[static_cast<size_t> (j)]);
    }

    for (const auto& counts : host.counts)
    {
        EXPECT_EQ (counts.changes, 0);
        EXPECT_EQ (counts.gestureBegins, 0);
    }

    // The counters would miss a write that bypassed notification, so the stored values are
    // compared as well.
    for (size_t i = 0; i < distinctAmounts.size(); ++i)
        EXPECT_FLOAT_EQ (rawValue (processor, characterAmountIds[i]), distinctAmounts[i]);
}

TEST_P (EditorPerMode, FollowsHostAutomationOfModeAtTheNextTick)
{
    setDistinctAmounts (processor);
    openEditor();
    editor->stopTimer();

    const auto mode = GetParam();
    // Picks a starting mode that differs from the target for every case: mode 0 starts from 1, and
    // mode 3 wraps round to start from 0.
    const auto previous = (mode + 1) % numCharacters;
    setParameter (processor, ParameterIds::mode, static_cast<float> (previous));
    // This tick binds the editor to the previous mode. Without it the label could not show whether
    // the next parameter change took effect early or waited for its tick.
    editor->updateDisplayedState();
    setParameter (processor, ParameterIds::mode, static_cast<float> (mode));

    EXPECT_EQ (amountLabel().getText(), characterNames[static_cast<size_t> (previous)] + " AMOUNT")
        << "the editor follows on its tick, not from the parameter callback";

    editor->updateDisplayedState();

    EXPECT_NEAR (amountSlider().getValue(), distinctAmounts[static_cast<size_t> (mode)], 1.0e-4);
    EXPECT_EQ (amountLabel().getText(), characterNames[static_cast<size_t> (mode)] + " AMOUNT");

    for (int j = 0; j < numCharacters; ++j)
        EXPECT_EQ (characterButton (j).getToggleState(), j == mode) << j;
}

INSTANTIATE_TEST_SUITE_P (AllCharacters, EditorPerMode, ::testing::Range (0, numCharacters));

TEST_F (EditorFixture, ModeOutsideTheChoiceRangeIsLimited)
{
    openEditor();

    // The raw value of a choice is always in range through JUCE; write the atomic directly to
    // stand in for a value that slipped past it.
    processor.parameters.getRawParameterValue (ParameterIds::mode)->store (7.0f);
    // With four characters the last index is 3, so 7 has to land on DENSE and, further down, -2 on
    // WARM. An unlimited index would read outside the per-character tables. The snapshot makes
    // painting run with the out-of-range value still stored.
    editor->updateDisplayedState();
    EXPECT_EQ (amountLabel().getText(), "DENSE AMOUNT");
    EXPECT_FALSE (snapshot().isNull());

    processor.parameters.getRawParameterValue (ParameterIds::mode)->store (-2.0f);
    editor->updateDisplayedState();
    EXPECT_EQ (amountLabel().getText(), "WARM AMOUNT");
}

struct ClickCase
{
    int selectedBefore;
    int clicked;
};

class CharacterButtonClick : public EditorFixture, public ::testing::WithParamInterface<ClickCase>
{
};

// Follows a click from the button to the host and back to the display. The host must see exactly
// one begin, one change and one end for the mode, and nothing for the amounts, even though the
// shared knob moves to another value when it is rebound.
TEST_P (CharacterButtonClick, SendsOneGesturePairAndRebindsWithoutTouchingAnyAmount)
{
    const auto [before, clicked] = GetParam();
    setDistinctAmounts (processor);
    setParameter (processor, ParameterIds::mode, static_cast<float> (before));
    openEditor();
    editor->stopTimer(); // the click itself must bring the editor up to date

    // Added only now, so that neither the setup writes nor the opening of the editor count towards
    // the click.
    HostListener host (processor.getParameters().size());
    processor.addListener (&host);

    auto& button = characterButton (clicked);
    // triggerClick posts a message instead of clicking at once, so nothing has happened yet when
    // it returns and the message loop has to be pumped.
    button.triggerClick();
    const auto modeIndex = parameterIndex (processor, ParameterIds::mode);
    ASSERT_TRUE (pumpMessagesUntil ([&] { return host.at (modeIndex).gestureEnds > 0; }, 2000));
    // The wait above stops at the first gesture end. These extra 50 ms give a second gesture or a
    // delayed write to an amount time to arrive and be counted.
    pumpMessagesFor (50);
    processor.removeListener (&host);

    EXPECT_EQ (host.at (modeIndex).gestureBegins, 1);
    EXPECT_EQ (host.at (modeIndex).gestureEnds, 1);
    EXPECT_EQ (host.at (modeIndex).changes, 1);
    EXPECT_EQ (rawValue (processor, ParameterIds::mode), static_cast<float> (clicked));

    for (size_t i = 0; i < distinctAmounts.size(); ++i)
    {
        const auto index = parameterIndex (processor, characterAmountIds[i]);
        EXPECT_EQ (host.at (index).changes, 0) << characterAmountIds[i];
        EXPECT_EQ (host.at (index).gestureBegins, 0) << characterAmountIds[i];
        EXPECT_FLOAT_EQ (rawValue (processor, characterAmountIds[i]), distinctAmounts[i]);
    }

    EXPECT_NEAR (amountSlider().getValue(), distinctAmounts[static_cast<size_t> (clicked)], 1.0e-4);
    EXPECT_EQ (amountLabel().getText(), characterNames[static_cast<size_t> (clicked)] + " AMOUNT");

    for (int j = 0; j < numCharacters; ++j)
        EXPECT_EQ (characterButton (j).getToggleState(), j == clicked) << j;
}

// The pair 2, 2 clicks the character that is already selected. It is held to the same result as
// the others: one gesture pair, one change and an unchanged mode value.
INSTANTIATE_TEST_SUITE_P (
    Clicks,
    CharacterButtonClick,
    ::testing::Values (ClickCase { 0, 1 }, ClickCase { 1, 3 }, ClickCase { 3, 0 }, ClickCase { 2, 2 }));

TEST_F (EditorFixture, TurningTheKnobChangesOnlyTheSelectedAmount)
{
    setDistinctAmounts (processor);
    setParameter (processor, ParameterIds::mode, 1.0f);
    openEditor();

    // The synchronous notification carries the new value to the parameter before the call returns,
    // so no messages need pumping. The button texts are a separate matter and are refreshed by the
    // tick on the next line.
    amountSlider().setValue (75.0, juce::sendNotificationSync);
    editor->updateDisplayedState();

    const std::array<float, numCharacters> expected {
        distinctAmounts[0], 75.0f, distinctAmounts[2], distinctAmounts[3]
    };

    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_FLOAT_EQ (rawValue (processor, characterAmountIds[i]), expected[i]) << characterAmountIds[i];

    EXPECT_EQ (characterButton (0).getButtonText(), "WARM 11%");
    EXPECT_EQ (characterButton (1).getButtonText(), "PUNCH 75%");
    EXPECT_EQ (characterButton (2).getButtonText(), "AIR 33%");
}

struct RoundingCase
{
    float amount;
    const char* text;
};

class ButtonTextRounding : public EditorFixture, public ::testing::WithParamInterface<RoundingCase>
{
};

// Ties are what tell the rounding rules apart: 50.5 gives 50 and 51.5 gives 52, whereas rounding
// halves up would give 51 and 52. Both values are exact in binary floating point, so they really
// are ties.
TEST_P (ButtonTextRounding, RoundsTiesToEven)
{
    openEditor();
    const auto [amount, text] = GetParam();
    setParameter (processor, ParameterIds::amount, amount);
    // If the parameter moved a tie even slightly, the text check would no longer test tie
    // handling, so the test stops here in that case.
    ASSERT_FLOAT_EQ (rawValue (processor, ParameterIds::amount), amount)
        << "the parameter's 0.1 step must keep the value";

    editor->updateDisplayedState();

    EXPECT_EQ (characterButton (0).getButtonText(), juce::String (text));
}

INSTANTIATE_TEST_SUITE_P (Amounts,
                          ButtonTextRounding,
                          ::testing::Values (RoundingCase { 50.4f, "WARM 50%" },
                                             RoundingCase { 50.5f, "WARM 50%" },
                                             RoundingCase { 51.5f, "WARM 52%" },
                                             RoundingCase { 0.0f, "WARM 0%" },
                                             RoundingCase { 100.0f, "WARM 100%" }));

struct ResetCase
{
    // The component and parameter ids are separate because one amount slider serves four
    // parameters: with mode 2 selected, the slider "amount" stands for "amountAir".
    const char* componentId;
    const char* parameterId;
    float movedTo;
    float defaultValue;
};

class DoubleClickReset : public EditorFixture, public ::testing::WithParamInterface<ResetCase>
{
};

TEST_P (DoubleClickReset, ReturnsToTheParameterDefault)
{
    const auto [componentId, parameterId, movedTo, defaultValue] = GetParam();
    // Selects AIR before the editor opens, so that the amount slider is bound to amountAir in the
    // first case. The mix and output cases do not depend on it.
    setParameter (processor, ParameterIds::mode, 2.0f);
    setParameter (processor, parameterId, movedTo);
    openEditor();

    auto& slider = childWithId<juce::Slider> (*editor, componentId);
    // Shows that the slider is bound to the expected parameter and away from its default.
    // Otherwise the final check could pass without a reset having happened.
    ASSERT_NEAR (slider.getValue(), movedTo, 1.0e-4);

    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // The event is built by hand and passed straight to the slider, so the test needs no real
    // pointer or double-click timing. It carries a click count of 2, no drag, and the same
    // position and time for press and release.
    const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(),
                                        centre,
                                        juce::ModifierKeys(),
                                        juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation,
                                        juce::MouseInputSource::defaultRotation,
                                        juce::MouseInputSource::defaultTiltX,
                                        juce::MouseInputSource::defaultTiltY,
                                        &slider,
                                        &slider,
                                        now,
                                        centre,
                                        now,
                                        2,
                                        false);
    slider.mouseDoubleClick (doubleClick);

    EXPECT_FLOAT_EQ (rawValue (processor, parameterId), defaultValue);
}

INSTANTIATE_TEST_SUITE_P (Sliders,
                          DoubleClickReset,
                          ::testing::Values (ResetCase { "amount", "amountAir", 90.0f, 50.0f },
                                             ResetCase { "mix", "mix", 10.0f, 50.0f },
                                             ResetCase { "output", "output", -12.0f, 2.0f }));

TEST_F (EditorFixture, OversamplingBoxMapsItemIdsToChoicesBothWays)
{
    openEditor();
    auto& box = childWithId<juce::ComboBox> (*editor, "oversampling");

    EXPECT_EQ (box.getText(), "4x") << "the default choice is 1";

    for (int choice = 0; choice < 4; ++choice)
    {
        box.setSelectedId (choice + 1, juce::sendNotificationSync);
        EXPECT_EQ (rawValue (processor, ParameterIds::oversampling), static_cast<float> (choice));
    }

    for (int choice = 3; choice >= 0; --choice)
    {
        setParameter (processor, ParameterIds::oversampling, static_cast<float> (choice));
        EXPECT_EQ (box.getSelectedId(), choice + 1);
        EXPECT_EQ (box.getText(), oversamplingChoiceNames[static_cast<size_t> (choice)]);
    }
}

TEST_F (EditorFixture, BypassToggleAndParameterAreOneControl)
{
    openEditor();
    auto* bypass = bypassButton();

    ASSERT_NE (bypass, nullptr);
    EXPECT_EQ (bypass->getButtonText(), "BYPASS");
    EXPECT_FALSE (bypass->getToggleState());

    // The button follows the parameter directly here and not on the editor's tick:
    // updateDisplayedState is never called in this test.
    setParameter (processor, ParameterIds::bypass, 1.0f);
    EXPECT_TRUE (bypass->getToggleState());

    bypass->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (rawValue (processor, ParameterIds::bypass), 0.0f);
}

// Every control lies inside the editor, apart from every other, and says what it does.
TEST_F (EditorFixture, ControlsSitApartInsideTheEditorWithTheirTooltips)
{
    openEditor();

    std::vector<juce::Component*> visible;

    for (auto* child : editor->getChildren())
        if (child->isVisible())
            visible.push_back (child);

    EXPECT_EQ (visible.size(), 17u) << "four labels, two meters, three sliders, the toggle, the box, four buttons, "
                                       "the preset bar and the gain-reduction reading a screen reader reads";

    for (auto* child : visible)
    {
        EXPECT_TRUE (editor->getLocalBounds().contains (child->getBounds())) << child->getComponentID();

        if (auto* control = dynamic_cast<juce::SettableTooltipClient*> (child);
            control != nullptr && dynamic_cast<juce::Label*> (child) == nullptr && child != bypassButton())
        {
            EXPECT_TRUE (control->getTooltip().isNotEmpty()) << child->getComponentID();
        }
    }

    for (size_t a = 0; a < visible.size(); ++a)
        for (size_t b = a + 1; b < visible.size(); ++b)
            EXPECT_FALSE (visible[a]->getBounds().intersects (visible[b]->getBounds()))
                << visible[a]->getComponentID() << " overlaps " << visible[b]->getComponentID();
}

// Pixels of a default editor that only a correct layout and palette produce.
TEST_F (EditorFixture, RendersPanelMetersButtonsAndKnob)
{
    setParameter (processor, ParameterIds::mode, 2.0f);
    openEditor();
    const auto image = snapshot();

    // LookAndFeel_V4 paints a button body at 0.9 of its colour's saturation when it has no focus.
    const auto buttonBody = [] (juce::Colour c) { return c.withMultipliedSaturation (0.9f); };
    const auto knobCentreX = 280;
    const auto knobCentreY = 317; // rotary area 161+18 .. 399-18 by 213+18 .. 422-18, radius 86.5

    struct Probe
    {
        const char* what;
        int x, y;
        juce::Colour expected;
    };

    // The arc's centre line lies 86.5 px from x = 280, at 193.5 and 366.5, which falls in pixels
    // 193 and 366; hence the offsets -87 and +86. The amount is at its default of 50, half of the
    // sweep, so the value arc ends at twelve o'clock: nine o'clock is already gold while three
    // o'clock still shows the track.
    const std::array<Probe, 12> probes { {
        { "background, top left", 5, 5, Palette::background },
        { "background under the box", 280, 598, Palette::background },
        { "IN meter track", 101, 300, Palette::panel },
        { "OUT meter track", 459, 300, Palette::panel },
        { "separator", 280, 608, Palette::panel },
        { "selected AIR button", 293, 129, buttonBody (Palette::accent) },
        { "WARM button", 55, 129, buttonBody (Palette::panel) },
        { "DENSE button", 412, 129, buttonBody (Palette::panel) },
        { "value arc at nine o'clock", knobCentreX - 87, knobCentreY, Palette::accent },
        { "track at three o'clock", knobCentreX + 86, knobCentreY, juce::Colour (0xff37434b) },
        { "pointer at twelve o'clock", knobCentreX, knobCentreY - 42, Palette::accent },
        { "ring between arc and knob", knobCentreX - 76, knobCentreY, Palette::background },
    } };

    for (const auto& probe : probes)
        EXPECT_EQ (image.getPixelAt (probe.x, probe.y).getARGB(), probe.expected.getARGB()) << probe.what;
}

TEST_F (EditorFixture, ValueBoxesAreBareTextOnTheBackground)
{
    openEditor();
    const auto image = snapshot();

    // The Amount box is 100 x 26 centred under the knob (x 230..330, y 422..448); the Dry/Wet box
    // is the right-hand 85 px of its slider (x 426..511, y 468..494).
    const std::array<juce::Point<int>, 4> boxEdges { { { 230, 435 }, { 240, 422 }, { 426, 480 }, { 510, 480 } } };

    for (const auto& p : boxEdges)
        EXPECT_EQ (image.getPixelAt (p.x, p.y).getARGB(), Palette::background.getARGB()) << p.x << ", " << p.y;

    auto& box = childWithId<juce::ComboBox> (*editor, "oversampling");
    for (auto* child : box.getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            EXPECT_EQ (label->findColour (juce::Label::textColourId).getARGB(), Palette::text.getARGB());
        }
    }
}

TEST_F (EditorFixture, KnobArcFollowsTheBoundAmount)
{
    // The two amounts are the extremes of the range: a full sweep covers both probed points and a
    // zero sweep covers neither. Switching character has to flip both pixels, so an arc that keeps
    // the old amount cannot pass.
    setParameter (processor, ParameterIds::amount, 100.0f);
    setParameter (processor, ParameterIds::amountPunch, 0.0f);
    openEditor();

    const auto threeOClock = juce::Point<int> (280 + 86, 317);
    const auto nineOClock = juce::Point<int> (280 - 87, 317);
    const auto trackColour = juce::Colour (0xff37434b).getARGB();

    auto image = snapshot();
    EXPECT_EQ (image.getPixelAt (threeOClock.x, threeOClock.y).getARGB(), Palette::accent.getARGB());
    EXPECT_EQ (image.getPixelAt (nineOClock.x, nineOClock.y).getARGB(), Palette::accent.getARGB());

    // Calls the handler directly instead of using triggerClick, so the rebinding is finished
    // before the next snapshot and no messages need pumping.
    characterButton (1).onClick();
    image = snapshot();
    EXPECT_EQ (image.getPixelAt (threeOClock.x, threeOClock.y).getARGB(), trackColour);
    EXPECT_EQ (image.getPixelAt (nineOClock.x, nineOClock.y).getARGB(), trackColour);
}

class EditorMeters : public EditorFixture
{
protected:
    static constexpr juce::Point<int> inBarBottom { 101, 390 };
    static constexpr juce::Point<int> outBarMiddle { 459, 300 };

    // Takes a new snapshot on every call, so it reads what the editor would paint at that moment
    // and not an image from before the last tick.
    juce::uint32 pixel (juce::Point<int> p) { return snapshot().getPixelAt (p.x, p.y).getARGB(); }

    // Checks painted text that has no component to query: the expected string is rendered into an
    // image of the editor's size and compared inside the area. Not one pixel may differ, so font
    // size, colour, justification and rectangle all have to match the editor's own drawing.
    void expectText (juce::Rectangle<int> area, const juce::String& text, juce::Justification justification)
    {
        const auto expected =
            renderText (editor->getLocalBounds(), area, text, 11.0f, Palette::mutedText, justification);
        EXPECT_EQ (countDifferingPixels (snapshot(), expected, area), 0) << "expected " << text;
    }

    void expectInValue (const juce::String& text)
    {
        expectText ({ 96 - 27, 426, 66, 18 }, text, juce::Justification::centred);
    }
};

TEST_F (EditorMeters, FullScalePeakDecaysToAnEmptyBarAndThenToMinusInfinity)
{
    openEditor();
    // Without the timer each updateDisplayedState call is exactly one decay step, which the tick
    // counts below rely on.
    editor->stopTimer();
    expectInValue ("-inf");
    expectText ({ 96 - 22, 405, 56, 18 }, "IN", juce::Justification::centred);
    expectText ({ 454 - 22, 405, 56, 18 }, "OUT", juce::Justification::centred);

    // The tick that takes a new peak shows it undecayed, hence 0.0 dB. The decay starts with the
    // next tick, when the meter reads 0.
    processor.inputMeter = 1.0f;
    editor->updateDisplayedState();
    EXPECT_EQ (processor.inputMeter.load(), 0.0f) << "the editor takes the peak and resets the meter";
    EXPECT_EQ (pixel ({ 101, 250 }), Palette::accent.getARGB()) << "full-scale peak fills the whole bar";
    expectInValue ("0.0");

    // Each tick multiplies the reading by 0.84, about -1.514 dB. After 31 ticks that is -46.9 dB,
    // just above the bar's -48 dB floor, and the 32nd brings it to -48.5 dB.
    for (int tick = 1; tick <= 31; ++tick)
        editor->updateDisplayedState();

    EXPECT_EQ (pixel (inBarBottom), Palette::accent.getARGB()) << "31 ticks: 46.9 dB down, bar still showing";
    editor->updateDisplayedState();
    EXPECT_EQ (pixel (inBarBottom), Palette::panel.getARGB()) << "32 ticks: below -48 dB, bar empty";

    // The number outlasts the bar. At tick 66 the reading is -99.95 dB, shown as -100.0, and tick
    // 67 takes it to -101.5 dB, where the text changes to -inf.
    for (int tick = 33; tick <= 66; ++tick)
        editor->updateDisplayedState();

    expectInValue ("-100.0");
    editor->updateDisplayedState();
    expectInValue ("-inf");
}

TEST_F (EditorMeters, OverFullScaleTurnsTheBarRedAndANewPeakShowsAtOnce)
{
    openEditor();
    editor->stopTimer();

    // 1.5 is 20 * log10 (1.5) = 3.52 dB, shown as 3.5. 0.5 is -6.02 dB, and 6 of the bar's 48 dB
    // is the empty eighth checked below.
    processor.outputMeter = 1.5f;
    processor.inputMeter = 0.5f;
    editor->updateDisplayedState();
    constexpr juce::uint32 overFullScaleRed = 0xffeb806c;
    EXPECT_EQ (pixel (outBarMiddle), overFullScaleRed);
    expectText ({ 454 - 27, 426, 66, 18 }, "3.5", juce::Justification::centred);
    EXPECT_EQ (pixel ({ 101, 270 }), Palette::accent.getARGB());
    EXPECT_EQ (pixel ({ 101, 262 }), Palette::panel.getARGB()) << "-6 dB leaves the top eighth of the bar empty";

    // 1.5 decays to 1.26, 1.058 (both still over full scale), then 0.889.
    editor->updateDisplayedState();
    editor->updateDisplayedState();
    EXPECT_EQ (pixel (outBarMiddle), overFullScaleRed);
    editor->updateDisplayedState();
    EXPECT_EQ (pixel (outBarMiddle), Palette::accent.getARGB());

    // Decay alone would take the reading from 0.889 to about 0.75, which is below full scale, so
    // red on the next tick can come only from the new peak.
    processor.outputMeter = 1.2f;
    editor->updateDisplayedState();
    EXPECT_EQ (pixel (outBarMiddle), overFullScaleRed) << "a new peak above the decayed reading shows at once";
}

TEST_F (EditorMeters, FooterShowsLatencyGainReductionAndVersion)
{
    openEditor();
    editor->stopTimer();

    const juce::Rectangle<int> latencyArea { 36, 624, 148, 18 };
    const juce::Rectangle<int> gainReductionArea { 190, 624, 110, 18 };
    expectText (latencyArea, "Latency: 0 samples", juce::Justification::left);
    expectText (gainReductionArea, "GR 0.0 dB", juce::Justification::centred);
    expectText ({ 450, 624, 74, 18 }, "v" JucePlugin_VersionString, juce::Justification::right);

    processor.gainReductionMeter = 6.0f;
    editor->updateDisplayedState();
    expectText (gainReductionArea, "GR 6.0 dB", juce::Justification::centred);
    // Gain reduction falls more slowly than the peak meters: their factor of 0.84 would turn 6.0
    // into 5.0 here, not 5.3.
    editor->updateDisplayedState();
    expectText (gainReductionArea, "GR 5.3 dB", juce::Justification::centred);

    // No tick follows this call, so the footer has to pick up the new latency when it paints.
    processor.setLatencySamples (67);
    expectText (latencyArea, "Latency: 67 samples", juce::Justification::left);
}

// Watches the editor's children die: by then the timer must be stopped and the look detached,
// so no child can reach a look-and-feel that is about to go.
struct TeardownWatcher : juce::ComponentListener
{
    void componentBeingDeleted (juce::Component& component) override
    {
        ++childrenDeleted;
        // A child without a look of its own finds one by walking up its parents, so this
        // comparison also catches a look still set on the editor. The stored pointer is only
        // compared, never dereferenced.
        if (&component.getLookAndFeel() == look)
            ++childrenStillOnTheLook;
        // Unlike the look, the timer is dereferenced while the editor is being destroyed. That
        // needs the children to go before the editor's juce::Timer base.
        if (timer->isTimerRunning())
            ++childrenDeletedWhileTimerRuns;
    }

    const juce::LookAndFeel* look = nullptr;
    const juce::Timer* timer = nullptr;
    int childrenDeleted = 0;
    int childrenStillOnTheLook = 0;
    int childrenDeletedWhileTimerRuns = 0;
};

TEST_F (EditorFixture, StopsTheTimerAndDetachesTheLookBeforeAnyChildGoes)
{
    openEditor();
    TeardownWatcher watcher;
    watcher.look = &editor->getLookAndFeel();
    watcher.timer = editor.get();
    ASSERT_NE (dynamic_cast<const TorvexLook*> (watcher.look), nullptr);

    for (auto* child : editor->getChildren())
        child->addComponentListener (&watcher);

    editor.reset();

    EXPECT_EQ (watcher.childrenDeleted, 17) << "seventeen children (no tooltip window without a pointer over it)";
    EXPECT_EQ (watcher.childrenStillOnTheLook, 0);
    EXPECT_EQ (watcher.childrenDeletedWhileTimerRuns, 0);
}

// A host closes the window while audio runs: the timer, the meter exchanges and the teardown
// must all hold up with processBlock racing them on another thread.
TEST (EditorLifetime, ClosingWhileAudioRunsLeavesNoLookOrTimerBehind)
{
    auto processor = std::make_unique<TorvexProcessor>();
    processor->prepareToPlay (48000.0, 256);

    std::atomic<bool> running { true };
    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 256);
            juce::MidiBuffer midi;
            juce::Random random (1);

            while (running)
            {
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample (channel, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

                processor->processBlock (buffer, midi);
            }
        });

    for (int round = 0; round < 3; ++round)
    {
        HostedEditor<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        // Only the address: a reference to the look held here would itself be one that outlives it.
        const auto* look = &editor->getLookAndFeel();

        const auto inBarNearTop = [&]
        {
            const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
            return image.getPixelAt (101, 300) == Palette::accent;
        };
        EXPECT_TRUE (pumpMessagesUntil (inBarNearTop, 3000)) << "the timer takes up the audio thread's input peaks";

        editor.reset();
        // A look still in use when it goes is what JUCE asserts on in a Debug build; nor may it stay
        // the default that the next component would be drawn with.
        EXPECT_NE (&juce::LookAndFeel::getDefaultLookAndFeel(), look);
        EXPECT_EQ (processor->getActiveEditor(), nullptr);
        pumpMessagesFor (100); // timer messages already queued for the closed editor must go nowhere
    }

    running = false;
    audio.join();
    processor.reset();
}

} // namespace
} // namespace torvex::testing
