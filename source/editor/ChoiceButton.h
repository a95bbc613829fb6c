#pragma once

#include "AccessibleReading.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace torvex
{

// One of a set of buttons of which one is chosen (the characters, the comparison slots). The editor
// sets which is on; a click, or a screen reader's press, goes through onClick like a mouse click.
// A screen reader meets it as a radio button, checked when it is the chosen one, with the value
// text valueText gives. It is no JUCE radio group: turning one on would send a click to the one
// it turns off, a second host-visible change for one choice.
class ChoiceButton : public juce::TextButton
{
public:
    std::function<juce::String()> valueText;

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        struct Handler : juce::AccessibilityHandler
        {
            explicit Handler (ChoiceButton& b)
                : juce::AccessibilityHandler (
                      b,
                      juce::AccessibilityRole::radioButton,
                      juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press,
                                                              [&b] { b.triggerClick(); }),
                      Interfaces { std::make_unique<ReadOnlyValueText> (
                          [&b] { return b.valueText != nullptr ? b.valueText() : juce::String(); }) })
                , button (b)
            {
            }

            juce::AccessibleState getCurrentState() const override
            {
                auto state = juce::AccessibilityHandler::getCurrentState().withCheckable();
                return button.getToggleState() ? state.withChecked() : state;
            }

            juce::String getHelp() const override { return button.getTooltip(); }

            ChoiceButton& button;
        };

        return std::make_unique<Handler> (*this);
    }
};

} // namespace torvex
