#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvex
{

// A drop-down list a screen reader names by its title (JUCE's own handler gives the chosen item's
// text as the title) and whose value it can set by an item's text, which selects the item as a
// click in the list does.
class ChoiceBox : public juce::ComboBox
{
public:
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        struct Value : juce::AccessibilityTextValueInterface
        {
            explicit Value (ChoiceBox& b)
                : box (b)
            {
            }
            bool isReadOnly() const override { return false; }
            juce::String getCurrentValueAsString() const override { return box.getText(); }
            void setValueAsString (const juce::String& text) override
            {
                for (int i = 0; i < box.getNumItems(); ++i)
                    if (box.getItemText (i) == text)
                        box.setSelectedItemIndex (i, juce::sendNotificationSync);
            }
            ChoiceBox& box;
        };

        struct Handler : juce::AccessibilityHandler
        {
            explicit Handler (ChoiceBox& b)
                : juce::AccessibilityHandler (
                      b,
                      juce::AccessibilityRole::comboBox,
                      juce::AccessibilityActions()
                          .addAction (juce::AccessibilityActionType::press, [&b] { b.showPopup(); })
                          .addAction (juce::AccessibilityActionType::showMenu, [&b] { b.showPopup(); }),
                      Interfaces { std::make_unique<Value> (b) })
                , box (b)
            {
            }
            juce::String getHelp() const override { return box.getTooltip(); }
            ChoiceBox& box;
        };

        return std::make_unique<Handler> (*this);
    }
};

} // namespace torvex
