#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace torvex
{

// What a screen reader reads from a display: a value text with its unit that it can read but not
// set, and no action.
class ReadOnlyValueText : public juce::AccessibilityTextValueInterface
{
public:
    explicit ReadOnlyValueText (std::function<juce::String()> textSource)
        : text (std::move (textSource))
    {
    }

    bool isReadOnly() const override { return true; }
    juce::String getCurrentValueAsString() const override { return text(); }
    void setValueAsString (const juce::String&) override {}

private:
    std::function<juce::String()> text;
};

inline std::unique_ptr<juce::AccessibilityHandler>
makeReadingHandler (juce::Component& component, juce::AccessibilityRole role, std::function<juce::String()> text)
{
    return std::make_unique<juce::AccessibilityHandler> (
        component,
        role,
        juce::AccessibilityActions {},
        juce::AccessibilityHandler::Interfaces { std::make_unique<ReadOnlyValueText> (std::move (text)) });
}

// A reading the editor paints itself, given a place in the accessibility tree: it paints nothing
// and lets every click through to the editor.
class AccessibleReading : public juce::Component
{
public:
    AccessibleReading (const juce::String& title, const juce::String& help, std::function<juce::String()> textSource)
        : text (std::move (textSource))
    {
        setTitle (title);
        setHelpText (help);
        setInterceptsMouseClicks (false, false);
    }

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return makeReadingHandler (*this, juce::AccessibilityRole::staticText, text);
    }

private:
    std::function<juce::String()> text;
};

} // namespace torvex
