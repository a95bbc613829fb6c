#pragma once

#include "editor/EditorFont.h"
#include "editor/Palette.h"
#include "editor/TorvexEditor.h"
#include "processor/Parameters.h"
#include "processor/TorvexProcessor.h"
#include "support/ParameterHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace juce
{
// JUCE's Linux message loop step, as its plug-in client uses it; the tests have no running loop.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace torvex::testing
{

// Runs the message loop (timers, posted clicks) until the condition holds or the time is up.
inline bool pumpMessagesUntil (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (timeoutMs);

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

inline void pumpMessagesFor (int durationMs)
{
    pumpMessagesUntil ([] { return false; }, durationMs);
}

inline float rawValue (TorvexProcessor& processor, const juce::String& id)
{
    return processor.parameters.getRawParameterValue (id)->load();
}

template <typename ComponentType>
ComponentType& childWithId (juce::Component& parent, const juce::String& id)
{
    auto* child = dynamic_cast<ComponentType*> (parent.findChildWithID (id));

    if (child == nullptr)
        throw std::runtime_error ("no child with ID " + id.toStdString());

    return *child;
}

// A menu's items from the top, section headers as "[name]", separators as "---" and disabled items
// as "(name)".
inline juce::StringArray menuItemsOf (const juce::PopupMenu& menu)
{
    juce::StringArray items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSectionHeader)
            items.add ("[" + item.text + "]");
        else if (item.isSeparator)
            items.add ("---");
        else
            items.add (item.isEnabled ? item.text : "(" + item.text + ")");
    }

    return items;
}

// Points the user's configuration folder ($XDG_CONFIG_HOME, where the editor keeps its size) at a
// fresh temporary folder for the object's lifetime, so no test reads or writes the real one.
class TemporaryConfigHome
{
public:
    TemporaryConfigHome()
    {
        if (const auto* previous = std::getenv ("XDG_CONFIG_HOME"))
            saved = previous;

        folder.createDirectory();
        ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TemporaryConfigHome()
    {
        if (saved.has_value())
            ::setenv ("XDG_CONFIG_HOME", saved->c_str(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        folder.deleteRecursively();
    }

    const juce::File& getFolder() const noexcept { return folder; }

    TemporaryConfigHome (const TemporaryConfigHome&) = delete;
    TemporaryConfigHome& operator= (const TemporaryConfigHome&) = delete;

private:
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("torvex-config-home-" + juce::Uuid().toString());
    std::optional<std::string> saved;
};

// Deletes an editor as a host's plug-in client does: its processor is told first, so that it no
// longer counts the editor as its active one (JUCE asserts otherwise).
struct CloseAsAHostDoes
{
    void operator() (juce::AudioProcessorEditor* editor) const
    {
        editor->processor.editorBeingDeleted (editor);
        delete editor;
    }
};

template <typename Editor = TorvexEditor>
using HostedEditor = std::unique_ptr<Editor, CloseAsAHostDoes>;

// The editor as a host opens it: created through the processor, deleted before it.
class EditorFixture : public ::testing::Test
{
protected:
    void openEditor()
    {
        editor.reset (dynamic_cast<TorvexEditor*> (processor.createEditorIfNeeded()));
        ASSERT_NE (editor, nullptr);
    }

    void TearDown() override { editor.reset(); }

    juce::Image snapshot() { return editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f); }

    juce::Slider& amountSlider() { return childWithId<juce::Slider> (*editor, "amount"); }
    juce::TextButton& characterButton (int i)
    {
        return childWithId<juce::TextButton> (*editor, "mode" + juce::String (i));
    }

    juce::ToggleButton* bypassButton()
    {
        for (auto* child : editor->getChildren())
            if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
                return toggle;

        return nullptr;
    }

    juce::Label& amountLabel()
    {
        for (auto* child : editor->getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child);
                label != nullptr && label->getText().endsWith (" AMOUNT"))
                return *label;

        throw std::runtime_error ("no Amount label");
    }

    TemporaryConfigHome configHome;
    TorvexProcessor processor;
    HostedEditor<> editor;
};

// Renders text the way the editor paints its footer and meter read-outs, on the plain background,
// so a region of a snapshot can be compared pixel for pixel with the text it should show.
inline juce::Image renderText (juce::Rectangle<int> editorSize,
                               juce::Rectangle<int> area,
                               const juce::String& text,
                               float fontHeight,
                               juce::Colour colour,
                               juce::Justification justification)
{
    juce::Image image (juce::Image::ARGB, editorSize.getWidth(), editorSize.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (Palette::background);
    g.setColour (colour);
    g.setFont (makeFont (fontHeight));
    g.drawText (text, area, justification, true);
    return image;
}

inline int countDifferingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int differing = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                ++differing;

    return differing;
}

} // namespace torvex::testing
