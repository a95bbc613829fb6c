#include "EditorTestSupport.h"

#include "editor/DiagnosticInfo.h"
#include "editor/EditorSettings.h"

#include <X11/Xlib.h>

namespace torvex::testing
{
namespace
{

float scaleOf (const juce::Component& component)
{
    return component.getTransform().mat00;
}

// A host's window for the editor: it takes the size the editor shows at, as JUCE's VST 3 client
// asks the host to when the editor's scale changes.
class HostWindow : public juce::Component
{
public:
    void childBoundsChanged (juce::Component* child) override
    {
        setSize (child->getBoundsInParent().getWidth(), child->getBoundsInParent().getHeight());
    }
};

// The editor on the desktop in a window, as a host shows it, so that mouse events go through the
// window's peer: JUCE's hit testing, focus handling and menus all run as they do for a user.
class ShownEditor : public EditorFixture
{
protected:
    void show()
    {
        // JUCE installs a forgiving X error handler only for its own applications; like a host, the
        // test sets one, or Xlib's default ends the process on the first harmless error (a menu's
        // window property JUCE sets without a window manager running).
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        openEditor();
        window.addAndMakeVisible (*editor);
        window.setBounds (editor->getBoundsInParent());
        window.addToDesktop (0);
        window.setVisible (true);
        ASSERT_NE (editor->getPeer(), nullptr);
        pumpMessagesFor (50);
    }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesFor (20);
        window.removeAllChildren();
        EditorFixture::TearDown();
    }

    // A press and release at a point given in the editor's own (unscaled) coordinates.
    void click (juce::Point<int> editorPoint, juce::ModifierKeys buttons)
    {
        press (editorPoint, buttons);
        press (editorPoint, juce::ModifierKeys());
        pumpMessagesFor (50);
    }

    // Without pumping messages afterwards: a menu opened by it is still there to be read. A button
    // going down first raises and focuses the window, as JUCE does for a press the X server
    // reports; a menu stays open only while the process has the focus.
    void press (juce::Point<int> editorPoint, juce::ModifierKeys buttons)
    {
        auto* peer = editor->getPeer();

        if (buttons.isAnyMouseButtonDown())
            peer->toFront (true);

        const auto inPeer = peer->globalToLocal (editor->localPointToGlobal (editorPoint).toFloat());
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                inPeer,
                                buttons,
                                1.0f,
                                0.0f,
                                juce::Time::currentTimeMillis());
    }

    // The items of the menu on screen that can be chosen, read through their accessibility
    // handlers as a screen reader would; empty when no menu is open.
    static std::vector<juce::AccessibilityHandler*> shownMenuItems()
    {
        std::vector<juce::AccessibilityHandler*> items;
        auto& desktop = juce::Desktop::getInstance();

        for (int i = 0; i < desktop.getNumComponents(); ++i)
        {
            auto* window = desktop.getComponent (i);

            for (auto* child : window->getChildren())
                if (auto* handler = child->getAccessibilityHandler();
                    handler != nullptr && handler->getRole() == juce::AccessibilityRole::menuItem &&
                    handler->getActions().contains (juce::AccessibilityActionType::press))
                    items.push_back (handler);
        }

        return items;
    }

    // After the sizes, "Copy diagnostic info"; "User guide" is greyed out, as a test program has no
    // bundle with a guide around it.
    static constexpr size_t menuItemsAfterTheSizes = 1;

    // Where the editor's background shows: left of the character buttons, below the header.
    static constexpr juce::Point<int> background { 20, 300 };

    HostWindow window;
};

// The layout never changes: the transform scales it as a whole, by the host's scale times the
// user's size, and the window's size follows.
TEST_F (EditorFixture, OpensAtTheRememberedSizeTimesTheHostScaleWithTheLayoutUnchanged)
{
    struct Case
    {
        int userPercent;
        float hostScale;
    };

    const Case cases[] = { { 100, 1.0f }, { 150, 1.0f }, { 75, 1.0f }, { 100, 2.0f }, { 125, 1.5f }, { 200, 2.0f } };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (EditorSettings().setSizePercent (c.userPercent));
        openEditor();
        editor->setScaleFactor (c.hostScale);
        const auto expected = c.hostScale * static_cast<float> (c.userPercent) / 100.0f;
        SCOPED_TRACE (juce::String (c.userPercent) + " % at host scale " + juce::String (c.hostScale));

        EXPECT_FLOAT_EQ (scaleOf (*editor), expected);
        EXPECT_EQ (editor->getLocalBounds(), juce::Rectangle<int> (560, 655));
        EXPECT_EQ (childWithId<juce::ComboBox> (*editor, "oversampling").getBounds(),
                   juce::Rectangle<int> (304, 558, 104, 30));
        EXPECT_EQ (characterButton (3).getBounds(), juce::Rectangle<int> (48 + 119 * 3, 112, 107, 35));

        // What a host's window has to hold: the whole editor, nothing cut off.
        const auto shownArea = editor->getBoundsInParent();
        EXPECT_EQ (shownArea.getWidth(), static_cast<int> (std::ceil (560.0f * expected - 0.001f)));
        EXPECT_EQ (shownArea.getHeight(), static_cast<int> (std::ceil (655.0f * expected - 0.001f)));

        // A later host scale replaces the earlier one and keeps the user's size.
        editor->setScaleFactor (1.0f);
        EXPECT_FLOAT_EQ (scaleOf (*editor), static_cast<float> (c.userPercent) / 100.0f);
        editor.reset();
    }
}

TEST_F (ShownEditor, RightClickOnTheBackgroundOffersTheSizesWithTheCurrentOneTicked)
{
    ASSERT_TRUE (EditorSettings().setSizePercent (125));
    show();

    click (background, juce::ModifierKeys::leftButtonModifier);
    EXPECT_TRUE (shownMenuItems().empty()) << "a left click opened a menu";

    press (background, juce::ModifierKeys()); // the pointer arrives, then the button goes down
    press (background, juce::ModifierKeys::rightButtonModifier);
    const auto items = shownMenuItems();
    ASSERT_EQ (items.size(), menuItemsAfterTheSizes + EditorSettings::sizePercents.size());

    for (size_t i = 0; i < EditorSettings::sizePercents.size(); ++i)
    {
        const auto percent = EditorSettings::sizePercents[i];
        EXPECT_EQ (items[i]->getTitle(), juce::String (percent) + " %");
        EXPECT_EQ (items[i]->getCurrentState().isChecked(), percent == 125) << percent;
    }
}

// The meters stand on the background: a right-click on one reaches the editor as on the rest of it.
TEST_F (ShownEditor, RightClickOnAMeterOffersTheSizesToo)
{
    show();

    for (const auto point : { juce::Point<int> { 101, 300 }, juce::Point<int> { 459, 435 } })
    {
        press (point, juce::ModifierKeys());
        press (point, juce::ModifierKeys::rightButtonModifier);
        EXPECT_EQ (shownMenuItems().size(), menuItemsAfterTheSizes + EditorSettings::sizePercents.size())
            << point.toString();

        press (point, juce::ModifierKeys());
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesFor (20);
    }
}

TEST_F (ShownEditor, ChoosingASizeScalesTheEditorRemembersItAndLeavesTheSavedStateAlone)
{
    juce::MemoryBlock stateBefore;
    processor.getStateInformation (stateBefore);
    show();

    press (background, juce::ModifierKeys()); // the pointer arrives, then the button goes down
    press (background, juce::ModifierKeys::rightButtonModifier);
    const auto items = shownMenuItems();
    ASSERT_EQ (items.size(), menuItemsAfterTheSizes + EditorSettings::sizePercents.size());
    auto* largest = items[EditorSettings::sizePercents.size() - 1];
    ASSERT_EQ (largest->getTitle(), "200 %");
    ASSERT_TRUE (largest->getActions().invoke (juce::AccessibilityActionType::press));

    ASSERT_TRUE (pumpMessagesUntil ([this] { return juce::approximatelyEqual (scaleOf (*editor), 2.0f); }, 2000))
        << "the editor did not take the chosen size";
    EXPECT_EQ (window.getBounds(), juce::Rectangle<int> (1120, 1310));
    EXPECT_EQ (EditorSettings().sizePercent(), 200);

    // Not a parameter and not in the project: the saved state is byte for byte what it was.
    juce::MemoryBlock stateAfter;
    processor.getStateInformation (stateAfter);
    EXPECT_EQ (stateAfter, stateBefore);

    // The next editor, of this instance or any other, opens at the chosen size.
    editor.reset();
    TorvexProcessor another;
    HostedEditor<juce::AudioProcessorEditor> next (another.createEditorIfNeeded());
    EXPECT_FLOAT_EQ (scaleOf (*next), 2.0f);
    next.reset();
}

// What a fault report needs, one click away: the report goes to the clipboard as the user pastes it.
TEST_F (ShownEditor, CopyDiagnosticInfoPutsTheReportOnTheClipboard)
{
    juce::SystemClipboard::copyTextToClipboard ("before");
    show();

    press (background, juce::ModifierKeys());
    press (background, juce::ModifierKeys::rightButtonModifier);
    const auto items = shownMenuItems();
    ASSERT_EQ (items.size(), menuItemsAfterTheSizes + EditorSettings::sizePercents.size());
    ASSERT_EQ (items.back()->getTitle(), "Copy diagnostic info");
    ASSERT_TRUE (items.back()->getActions().invoke (juce::AccessibilityActionType::press));

    ASSERT_TRUE (pumpMessagesUntil ([] { return juce::SystemClipboard::getTextFromClipboard() != "before"; }, 2000));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), diagnosticInfo (processor));
}

// Clicking a control leaves the keyboard focus where it was (with the host), so that the host's
// keys, the space bar above all, keep working.
TEST_F (ShownEditor, ClickingAControlDoesNotTakeTheKeyboardFocus)
{
    show();

    struct Case
    {
        const char* componentId; // empty: the editor's background
        juce::Point<int> offset; // from the control's centre, in editor pixels
    };

    const Case cases[] = {
        { "mode1", {} },
        { "mode0", {} },
        { "oversampling", {} },
        { "amount", { 0, -40 } },
        { "mix", { -60, 0 } },
        { "output", { -60, 0 } },
        { "presetNext", {} },
        { "presetMenu", {} },
        { "slotB", {} },
        { "copyAToB", {} },
        { "", {} },
    };

    for (const auto& c : cases)
    {
        const juce::String id (c.componentId);
        auto* control = id.isEmpty() ? nullptr : editor->findChildWithID (id);

        if (auto* presetBar = editor->findChildWithID ("presetBar"); control == nullptr && presetBar != nullptr)
            control = presetBar->findChildWithID (id); // the preset bar's parts

        ASSERT_TRUE (id.isEmpty() || control != nullptr) << c.componentId;
        const auto point =
            control != nullptr
                ? editor->getLocalArea (control->getParentComponent(), control->getBounds()).getCentre() + c.offset
                : background;

        click (point, juce::ModifierKeys::leftButtonModifier);
        juce::PopupMenu::dismissAllActiveMenus(); // the box's list
        pumpMessagesFor (20);

        auto* focused = juce::Component::getCurrentlyFocusedComponent();
        EXPECT_TRUE (focused == nullptr || ! (focused == editor.get() || editor->isParentOf (focused)))
            << "clicking " << (id.isEmpty() ? "the background" : c.componentId) << " gave the focus to "
            << focused->getName() << " (" << typeid (*focused).name() << ")";
    }

    // The bypass toggle: a click still switches it, without the focus.
    auto* bypass = bypassButton();
    ASSERT_NE (bypass, nullptr);
    click (bypass->getBounds().getCentre(), juce::ModifierKeys::leftButtonModifier);
    EXPECT_EQ (rawValue (processor, ParameterIds::bypass), 1.0f);
    EXPECT_EQ (juce::Component::getCurrentlyFocusedComponent(), nullptr);
}

// JUCE's tooltip window asks the window system where the pointer is several times a second for as
// long as it exists, so the editor keeps one only while the pointer is over it. The tips still
// show, after their delay, on the control under the pointer.
TEST_F (ShownEditor, TheTooltipWindowComesAndGoesWithThePointer)
{
    show();

    const auto tooltipWindow = [this]() -> juce::TooltipWindow*
    {
        juce::TooltipWindow* found = nullptr;

        for (auto* child : editor->getChildren())
            if (auto* tipWindow = dynamic_cast<juce::TooltipWindow*> (child))
                found = tipWindow;

        return found;
    };

    EXPECT_EQ (tooltipWindow(), nullptr) << "a tooltip window while the pointer is elsewhere";

    // JUCE shows tips only in the application the user is working in: the window takes the focus.
    editor->getPeer()->grabFocus();
    pumpMessagesUntil ([] { return juce::Process::isForegroundProcess(); }, 2000);
    ASSERT_TRUE (juce::Process::isForegroundProcess());

    auto& button = characterButton (2);
    press (button.getBounds().getCentre(), juce::ModifierKeys()); // the pointer arrives on AIR
    ASSERT_NE (tooltipWindow(), nullptr);
    EXPECT_EQ (tooltipWindow()->getTipFor (button), characterDescriptions[2]);

    pumpMessagesUntil ([&] { return tooltipWindow()->isVisible(); }, 3000);
    EXPECT_TRUE (tooltipWindow()->isVisible()) << "the tip never showed";

    // From a control to the background and on to another control: still over the editor.
    press (background, juce::ModifierKeys());
    press (characterButton (0).getBounds().getCentre(), juce::ModifierKeys());
    EXPECT_NE (tooltipWindow(), nullptr);

    // Off the editor, straight from a control: the window goes with its timer.
    press ({ 700, 800 }, juce::ModifierKeys());
    EXPECT_EQ (tooltipWindow(), nullptr);

    press (background, juce::ModifierKeys());
    EXPECT_NE (tooltipWindow(), nullptr);
}

} // namespace
} // namespace torvex::testing
