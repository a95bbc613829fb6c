#include "EditorTestSupport.h"

#include <X11/Xlib.h>
#include <map>

namespace torvex::testing
{
namespace
{

class EditorAccessibility : public EditorFixture
{
protected:
    void SetUp() override
    {
        folder.createDirectory();
        editor.reset (new TorvexEditor (processor, folder));

        // A component has a handler only once it is in a window on the desktop, as a host shows
        // it; Xlib's default error handler would end the process on a harmless error.
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        editor->addToDesktop (0);
        editor->setVisible (true);
        pumpMessagesFor (20);
    }

    void TearDown() override
    {
        editor.reset();
        folder.deleteRecursively();
    }

    // A control of the editor or of its preset bar, by component id.
    juce::Component& control (const juce::String& id)
    {
        if (auto* child = editor->findChildWithID (id))
            return *child;

        return *childWithId<juce::Component> (*editor, "presetBar").findChildWithID (id);
    }

    juce::AccessibilityHandler& handlerOf (const juce::String& id)
    {
        auto* handler = control (id).getAccessibilityHandler();

        if (handler == nullptr)
            throw std::runtime_error ("no accessibility handler for " + id.toStdString());

        return *handler;
    }

    int indexOf (const char* parameterId)
    {
        return processor.parameters.getParameter (parameterId)->getParameterIndex();
    }

    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("torvex-accessibility-presets-" + juce::Uuid().toString());
};

// What a screen reader meets for each control: its role, its title and its value text with the
// unit; every control also has a help text and none has keyboard focus to take.
TEST_F (EditorAccessibility, EveryControlHasATitleRoleValueTextAndHelp)
{
    using Role = juce::AccessibilityRole;

    struct Case
    {
        const char* componentId;
        Role role;
        const char* title;
        const char* value; // empty: the control has no value, only an action
    };

    const Case cases[] = {
        { "mode0", Role::radioButton, "Warm", "50.0 % Amount" },
        { "mode1", Role::radioButton, "Punch", "50.0 % Amount" },
        { "mode2", Role::radioButton, "Air", "50.0 % Amount" },
        { "mode3", Role::radioButton, "Dense", "50.0 % Amount" },
        { "amount", Role::slider, "Warm Amount", "50.0 %" },
        { "mix", Role::slider, "Dry/Wet", "50.0 %" },
        { "output", Role::slider, "Output level", "2.0 dB" },
        { "oversampling", Role::comboBox, "Oversampling", "4x" },
        { "bypass", Role::toggleButton, "Bypass", "Off" },
        { "inputMeter", Role::progressBar, "Input level", "-inf dBFS" },
        { "outputMeter", Role::progressBar, "Output level", "-inf dBFS" },
        { "gainReduction", Role::staticText, "Gain reduction", "0.0 dB" },
        { "presetPrevious", Role::button, "Previous preset", "" },
        { "presetMenu", Role::button, "Preset: Default", "" },
        { "presetNext", Role::button, "Next preset", "" },
        { "slotA", Role::radioButton, "Slot A", "active" },
        { "slotB", Role::radioButton, "Slot B", "inactive" },
        { "copyAToB", Role::button, "Copy A to B", "" },
        { "copyBToA", Role::button, "Copy B to A", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.componentId);
        auto& handler = handlerOf (c.componentId);
        EXPECT_EQ (handler.getRole(), c.role);
        EXPECT_EQ (handler.getTitle(), c.title);
        EXPECT_TRUE (handler.getHelp().isNotEmpty());
        EXPECT_FALSE (control (c.componentId).getWantsKeyboardFocus());

        if (juce::String (c.value).isEmpty())
        {
            EXPECT_TRUE (handler.getActions().contains (juce::AccessibilityActionType::press));
        }
        else
        {
            ASSERT_NE (handler.getValueInterface(), nullptr);
            EXPECT_EQ (handler.getValueInterface()->getCurrentValueAsString(), c.value);
        }
    }

    // The displays are read, never set, and offer nothing to do.
    for (const auto* reading : { "inputMeter", "outputMeter", "gainReduction" })
    {
        EXPECT_TRUE (handlerOf (reading).getValueInterface()->isReadOnly()) << reading;
        EXPECT_FALSE (handlerOf (reading).getActions().contains (juce::AccessibilityActionType::press)) << reading;
    }

    // The labels beside the controls say what the controls' titles say, so a reader skips them.
    for (auto* child : editor->getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
        {
            EXPECT_EQ (label->getAccessibilityHandler(), nullptr) << label->getText();
        }
    }

    // Every child a reader can reach is one of the cases: nothing is left unnamed.
    int reachable = 0;

    for (auto* child : editor->getChildren())
        reachable += child->getAccessibilityHandler() != nullptr && child->getComponentID() != "presetBar" ? 1 : 0;

    EXPECT_EQ (reachable, 12);
}

TEST_F (EditorAccessibility, TheCharactersAreOneGroupWithTheChosenOneChecked)
{
    setParameter (processor, ParameterIds::mode, 2.0f);
    setParameter (processor, ParameterIds::amountAir, 61.5f);
    editor->updateDisplayedState();

    for (int i = 0; i < numCharacters; ++i)
    {
        auto& handler = handlerOf ("mode" + juce::String (i));
        EXPECT_EQ (handler.getCurrentState().isChecked(), i == 2) << i;
        EXPECT_TRUE (handler.getCurrentState().isCheckable()) << i;
    }

    EXPECT_EQ (handlerOf ("mode2").getValueInterface()->getCurrentValueAsString(), "61.5 % Amount");
    EXPECT_EQ (handlerOf ("amount").getTitle(), "Air Amount");
}

// A reader's set value, press and toggle reach the parameter through the attachments and the
// click handlers the mouse uses: one change in one gesture.
TEST_F (EditorAccessibility, ActionsChangeTheParameterThroughTheMousePath)
{
    struct Case
    {
        const char* componentId;
        const char* parameterId;
        std::function<void (juce::AccessibilityHandler&)> act;
        float expected;
    };

    const Case cases[] = {
        { "mix", ParameterIds::mix, [] (auto& h) { h.getValueInterface()->setValue (25.0); }, 25.0f },
        { "output", ParameterIds::output, [] (auto& h) { h.getValueInterface()->setValueAsString ("-3.5"); }, -3.5f },
        { "amount", ParameterIds::amount, [] (auto& h) { h.getValueInterface()->setValue (80.0); }, 80.0f },
        { "bypass",
          ParameterIds::bypass,
          [] (auto& h) { h.getActions().invoke (juce::AccessibilityActionType::toggle); },
          1.0f },
        { "mode3",
          ParameterIds::mode,
          [] (auto& h) { h.getActions().invoke (juce::AccessibilityActionType::press); },
          3.0f },
        { "oversampling",
          ParameterIds::oversampling,
          [] (auto& h) { h.getValueInterface()->setValueAsString ("16x"); },
          3.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.componentId);
        GestureWatch watch (processor);
        c.act (handlerOf (c.componentId));
        pumpMessagesUntil ([&] { return rawValue (processor, c.parameterId) == c.expected; }, 1000);
        EXPECT_FLOAT_EQ (rawValue (processor, c.parameterId), c.expected);
        EXPECT_EQ (watch.changes.size(), 1u);
        EXPECT_EQ (watch.changes[indexOf (c.parameterId)], 1);
        EXPECT_EQ (watch.outsideGestures, 0);
    }

    // The preset bar's buttons press as clicks do.
    handlerOf ("presetNext").getActions().invoke (juce::AccessibilityActionType::press);
    pumpMessagesUntil ([&] { return processor.presets.getPresetName() == "Warm Drum Bus"; }, 1000);
    EXPECT_EQ (processor.presets.getPresetName(), "Warm Drum Bus");

    handlerOf ("slotB").getActions().invoke (juce::AccessibilityActionType::press);
    pumpMessagesUntil ([&] { return processor.presets.getActiveSlot() == Slot::b; }, 1000);
    EXPECT_EQ (processor.presets.getActiveSlot(), Slot::b);
    EXPECT_TRUE (handlerOf ("slotB").getCurrentState().isChecked());
    EXPECT_EQ (handlerOf ("slotB").getValueInterface()->getCurrentValueAsString(), "active");
}

} // namespace
} // namespace torvex::testing
