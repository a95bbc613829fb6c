/*
 * Checks that the chosen editor size travels through the settings file, and that missing or
 * unusable content reads as 100 percent. The temporary configuration home has to exist before the
 * settings path is asked for, since it redirects the folder that path lies in. Accepted choices
 * are read back through a new EditorSettings, so the value must come from the file.
 */
#include "EditorTestSupport.h"

#include "editor/EditorSettings.h"

namespace torvex::testing
{
namespace
{

TEST (EditorSettings, ReadsOnlyTheSizesTheMenuOffers)
{
    TemporaryConfigHome configHome;
    const auto file = EditorSettings::defaultFile();
    EXPECT_EQ (file, configHome.getFolder().getChildFile ("Brannoway/Torvex.settings"));

    struct Case
    {
        const char* contents; // nullptr: no file at all
        int expectedPercent;
    };

    // 130 is well formed but is not moved to the nearest size; like a negative number or a word,
    // it gives 100.
    const Case cases[] = {
        { nullptr, 100 },
        { "<PROPERTIES><VALUE name=\"editorSizePercent\" val=\"150\"/></PROPERTIES>", 150 },
        { "<PROPERTIES><VALUE name=\"editorSizePercent\" val=\"75\"/></PROPERTIES>", 75 },
        { "<PROPERTIES><VALUE name=\"editorSizePercent\" val=\"130\"/></PROPERTIES>", 100 }, // not offered
        { "<PROPERTIES><VALUE name=\"editorSizePercent\" val=\"-200\"/></PROPERTIES>", 100 },
        { "<PROPERTIES><VALUE name=\"editorSizePercent\" val=\"big\"/></PROPERTIES>", 100 },
        { "not a settings file", 100 },
    };

    for (const auto& c : cases)
    {
        file.deleteFile();

        if (c.contents != nullptr)
        {
            ASSERT_TRUE (file.getParentDirectory().createDirectory());
            ASSERT_TRUE (file.replaceWithText (c.contents));
        }

        EXPECT_EQ (EditorSettings().sizePercent(), c.expectedPercent) << (c.contents ? c.contents : "(no file)");
    }
}

TEST (EditorSettings, AChoiceIsWrittenAtOnceAndReadByEveryNewReader)
{
    TemporaryConfigHome configHome;

    for (auto percent : EditorSettings::sizePercents)
    {
        ASSERT_TRUE (EditorSettings().setSizePercent (percent));
        EXPECT_EQ (EditorSettings().sizePercent(), percent);
    }

    // 200 is the last size the loop wrote, so the next read shows that a refused choice leaves the
    // stored one alone.
    EXPECT_FALSE (EditorSettings().setSizePercent (110));
    EXPECT_EQ (EditorSettings().sizePercent(), 200);

    // A configuration folder that cannot hold the file: the choice is refused, nothing breaks.
    const auto blocked = configHome.getFolder().getChildFile ("blocked");
    // Nothing can be created below a plain file, even by a user with full rights, unlike in a
    // read-only folder.
    ASSERT_TRUE (blocked.replaceWithText ("a file where a folder should be"));
    EditorSettings unwritable (blocked.getChildFile ("Torvex.settings"));
    EXPECT_FALSE (unwritable.setSizePercent (150));
    // The refused 150 must not stay in the object either.
    EXPECT_EQ (unwritable.sizePercent(), 100);
}

} // namespace
} // namespace torvex::testing
