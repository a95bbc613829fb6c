#include "EditorTestSupport.h"
#include "editor/PresetBar.h"
#include "presets/PresetFolder.h"
#include "presets/VstPresetFormat.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>
#include <map>

namespace torvex::testing
{
namespace
{

// A .vstpreset's fields as the plug-in writes one state: the chunk list's offset at byte 40, then
// after the state "List", the chunk count and the one entry ("Comp", offset, size).
constexpr size_t listOffsetField = 40;

juce::int64 int64At (const juce::MemoryBlock& bytes, size_t offset)
{
    return static_cast<juce::int64> (
        juce::ByteOrder::littleEndianInt64 (static_cast<const char*> (bytes.getData()) + offset));
}

void setInt64 (juce::MemoryBlock& bytes, size_t offset, juce::int64 value)
{
    const auto little = juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint64> (value));
    bytes.copyFrom (&little, static_cast<int> (offset), sizeof (little));
}

// While alive, the thread meets file permissions as a user does even as root: the capabilities
// that let root read any file are out of its effective set (restored afterwards).
class FilePermissionsApply
{
public:
    FilePermissionsApply()
    {
        if (syscall (SYS_capget, &header, saved) != 0)
            return;

        __user_cap_data_struct reduced[2] = { saved[0], saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped = syscall (SYS_capset, &header, reduced) == 0;
    }

    ~FilePermissionsApply()
    {
        if (dropped)
            syscall (SYS_capset, &header, saved);
    }

    FilePermissionsApply (const FilePermissionsApply&) = delete;
    FilePermissionsApply& operator= (const FilePermissionsApply&) = delete;

private:
    __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
    __user_cap_data_struct saved[2] {};
    bool dropped = false;
};

const FactoryPreset& factoryPreset (const juce::String& name)
{
    const auto* preset = factoryPresetNamed (name);

    if (preset == nullptr)
        throw std::runtime_error ("no factory preset " + name.toStdString());

    return *preset;
}

// A home that already holds the user's preset folder, ~/.vst3/presets/Brannoway/Brannoway Torvex,
// read by the editor's preset bar and by torvex-host presets.
class UserLibrary : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE (folder.createDirectory().wasOk()); }

    void TearDown() override
    {
        juce::PopupMenu::dismissAllActiveMenus();
        pumpMessagesFor (20);
        editor.reset();
        // JUCE's directory iterator reads past a name that is no UTF-8; the standard library's does not.
        std::error_code ignored;
        std::filesystem::remove_all (home.getFullPathName().toStdString(), ignored);
    }

    PresetBar& bar()
    {
        if (editor == nullptr)
            editor = std::make_unique<TorvexEditor> (processor, folder);

        return childWithId<PresetBar> (*editor, "presetBar");
    }

    juce::MemoryBlock presetOf (const ParameterValues& values)
    {
        return makeVstPreset (TorvexProcessor::vst3ClassId(), processor.presetState ("preset", values));
    }

    static juce::MemoryBlock factoryFile (const juce::String& name)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (juce::File (TORVEX_VST3_PRESET_DIR).getChildFile (name + ".vstpreset").loadFileAsData (bytes))
            << name;
        return bytes;
    }

    void write (const juce::String& fileName, const juce::MemoryBlock& bytes)
    {
        ASSERT_TRUE (presetFileIn (folder, fileName).replaceWithData (bytes.getData(), bytes.getSize())) << fileName;
    }

    // The "Your presets" section of the menu, items as menuItemsOf gives them.
    juce::StringArray yourPresetsInMenu()
    {
        const auto items = menuItemsOf (bar().createMenu());
        const auto start = items.indexOf ("[Your presets]") + 1;
        return juce::StringArray (items.strings.data() + start, items.indexOf ("---") - start);
    }

    // torvex-host presets --json on the built bundle, run with HOME at this home, so that it finds
    // the folder as an installed plug-in does; prefix runs it through another program (setpriv).
    juce::var hostListing (const juce::StringArray& prefix = {})
    {
        juce::StringArray command (prefix);
        command.addArray ({ "env",
                            "HOME=" + home.getFullPathName(),
                            TORVEX_HOST_BINARY,
                            "presets",
                            juce::File (TORVEX_BUNDLE_PATH).getFullPathName(),
                            "--json" });
        juce::ChildProcess host;

        if (! host.start (command, juce::ChildProcess::wantStdOut))
            return {};

        const auto output = host.readAllProcessOutput();
        host.waitForProcessToFinish (120000);
        EXPECT_EQ (host.getExitCode(), 0u) << output;
        return juce::JSON::parse (output);
    }

    // What the menu's "Your presets" shows for what the host lists.
    static juce::StringArray asMenuItems (const juce::var& listing)
    {
        const auto& yours = listing["yours"];
        juce::StringArray items;

        for (const auto& entry : *yours.getArray())
            items.add (entry["readable"]
                           ? entry["name"].toString()
                           : "(" + entry["name"].toString() + " (unreadable: " + entry["reason"].toString() + "))");

        if (const auto problem = listing["folderProblem"].toString(); problem.isNotEmpty())
            items.add ("((the folder of your presets: " + problem + "))");
        else if (items.isEmpty())
            items.add ("((none saved yet))");

        return items;
    }

    static juce::StringArray namesOf (const juce::var& entries)
    {
        juce::StringArray names;

        for (const auto& entry : *entries.getArray())
            names.add (entry["name"].toString());

        return names;
    }

    // Shows the editor in a window of its own and clicks the preset name there as a user does.
    // JUCE raises and focuses a window that the X server reports a press on, and keeps a menu open
    // only while the process has the focus: a click posted without the press leaves the menu to
    // close itself at its first check, some 50 ms later.
    void clickThePresetNameInAWindow()
    {
        XSetErrorHandler ([] (Display*, XErrorEvent*) { return 0; });
        auto& button = childWithId<juce::TextButton> (bar(), "presetMenu");
        editor->addToDesktop (0);
        editor->setVisible (true);
        auto* peer = editor->getPeer();
        ASSERT_NE (peer, nullptr);
        peer->toFront (true);
        ASSERT_TRUE (juce::Process::isForegroundProcess()) << "the editor's window did not take the focus";

        const auto at = peer->globalToLocal (button.localPointToGlobal (button.getLocalBounds().getCentre()).toFloat());

        for (const auto buttons : { juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), juce::ModifierKeys() })
            peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse,
                                    at,
                                    buttons,
                                    1.0f,
                                    0.0f,
                                    juce::Time::currentTimeMillis());
    }

    // The menu is on screen, and still there once it has checked the focus and the pointer a few times.
    static void expectTheMenuStaysOpen()
    {
        EXPECT_NE (juce::Component::getCurrentlyModalComponent(), nullptr) << "no menu window opened";
        pumpMessagesFor (300);
        EXPECT_NE (juce::Component::getCurrentlyModalComponent(), nullptr) << "the menu closed by itself";
    }

    std::map<juce::String, juce::MemoryBlock> folderContents() const
    {
        std::map<juce::String, juce::MemoryBlock> contents;

        for (const auto& file : folder.findChildFiles (juce::File::findFiles, false))
            file.loadFileAsData (contents[file.getFileName()]);

        return contents;
    }

    // The menu's presets as "section: name" (": Default" for the defaults, above every section), the
    // ticked ones (joined by " | "), what choosing each does, and whether Rename and Delete may be
    // chosen.
    struct PresetMenu
    {
        juce::StringArray items;
        juce::String ticked;
        std::map<juce::String, std::function<void()>> choose;
        bool canRename = false, canDelete = false;
    };

    static PresetMenu presetMenuOf (PresetBar& presetBar)
    {
        PresetMenu shown;
        const auto menu = presetBar.createMenu();
        juce::String section;
        auto inPresets = true;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();

            if (item.isSectionHeader)
                section = item.text;
            else if (item.isSeparator)
                inPresets = false;
            else if (inPresets && item.action != nullptr)
            {
                const auto place = section + ": " + item.text;
                shown.items.add (place);
                shown.choose[place] = item.action;

                if (item.isTicked)
                    shown.ticked += (shown.ticked.isEmpty() ? "" : " | ") + place;
            }
            else if (item.text == "Rename...")
                shown.canRename = item.isEnabled;
            else if (item.text == "Delete")
                shown.canDelete = item.isEnabled;
        }

        return shown;
    }

    PresetMenu presetMenu() { return presetMenuOf (bar()); }

    void choose (const juce::String& place)
    {
        const auto menu = presetMenu();
        ASSERT_EQ (menu.choose.count (place), 1u) << place << " is not in " << menu.items.joinIntoString (" | ");
        menu.choose.at (place)();
    }

    // Files of the user's that look like the product's presets: under the defaults' name and factory
    // names with the user's own settings, under an own name, some with the extension in capitals as
    // another system may write it; and a factory preset's own file. Gives each of the user's menu
    // places with its settings.
    std::map<juce::String, ParameterValues> writeLookalikes()
    {
        auto ownDefault = processor.defaultValues();
        ownDefault[Parameter::mix] = 20.0f;
        auto ownVocal = processor.valuesOf (factoryPreset ("Warm Vocal"));
        ownVocal[Parameter::output] = -6.0f;
        auto ownBass = processor.valuesOf (factoryPreset ("Punch Bass"));
        ownBass[Parameter::mix] = 50.0f;
        auto loud = processor.valuesOf (factoryPreset ("Dense Drum Crush"));
        loud[Parameter::output] = 3.0f;

        write ("Default.vstpreset", presetOf (ownDefault));
        write ("Warm Vocal.vstpreset", presetOf (ownVocal));
        write ("Punch Bass.VSTPRESET", presetOf (ownBass));
        write ("Loud.VSTPRESET", presetOf (loud));
        write ("Air Overheads.vstpreset", factoryFile ("Air Overheads"));
        return { { "Your presets: Default", ownDefault },
                 { "Your presets: Warm Vocal", ownVocal },
                 { "Your presets: Punch Bass", ownBass },
                 { "Your presets: Loud", loud } };
    }

    juce::MemoryBlock projectState (TorvexProcessor& instance)
    {
        juce::MemoryBlock state;
        instance.getStateInformation (state);
        return state;
    }

    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("torvex-home-" + juce::Uuid().toString());
    juce::File folder = home.getChildFile (".vst3/presets/Brannoway/Brannoway Torvex");
    TemporaryConfigHome configHome;
    TorvexProcessor processor;
    std::unique_ptr<TorvexEditor> editor;
};

// A factory preset's file in the user folder is that factory preset when its name and its nine
// settings are the factory preset's; any other file is the user's, whatever its name.
TEST_F (UserLibrary, AFactoryPresetsOwnFileIsListedOnceAndEveryPresetOfTheUsersIsShown)
{
    auto ownVocal = processor.valuesOf (factoryPreset ("Warm Vocal"));
    ownVocal[Parameter::punchAmount] = 33.0f;
    auto oneStepOff = processor.valuesOf (factoryPreset ("Dense Bass Weight"));
    oneStepOff[Parameter::mix] -= 0.1f; // one step of its own

    struct Case
    {
        const char* home;
        std::vector<std::pair<juce::String, juce::MemoryBlock>> files;
        juce::StringArray yours;
        juce::StringArray factoryFiles;
    };

    Case olderInstall { "an older per-user install's twelve factory files and the user's own", {}, {}, {} };

    for (const auto& preset : factoryPresets)
    {
        olderInstall.files.push_back ({ juce::String (preset.name) + ".vstpreset", factoryFile (preset.name) });
        olderInstall.factoryFiles.add (preset.name);
    }

    olderInstall.files.push_back ({ "My Vocal Chain.vstpreset", presetOf (ownVocal) });
    olderInstall.yours.add ("My Vocal Chain");
    olderInstall.factoryFiles.sortNatural();

    const std::vector<Case> cases {
        olderInstall,
        { "the user's own presets under factory names, and a factory file under another name",
          { { "Punch Bass.vstpreset", presetOf (ownVocal) },
            { "Dense Bass Weight.vstpreset", presetOf (oneStepOff) },
            { "Warm Vocal.vstpreset", factoryFile ("Warm Vocal") },
            { "Air Overheads Copy.vstpreset", factoryFile ("Air Overheads") } },
          { "Air Overheads Copy", "Dense Bass Weight", "Punch Bass" },
          { "Warm Vocal" } },
        { "only factory files",
          { { "Air Master Sheen.vstpreset", factoryFile ("Air Master Sheen") } },
          {},
          { "Air Master Sheen" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.home);
        folder.deleteRecursively();
        folder.createDirectory();

        for (const auto& [name, bytes] : c.files)
            write (name, bytes);

        const auto before = folderContents();
        const auto shown = yourPresetsInMenu();
        EXPECT_EQ (shown, c.yours.isEmpty() ? juce::StringArray { "((none saved yet))" } : c.yours);

        // Previous and next reach each factory preset once and each of the user's once.
        juce::StringArray stepped;
        for (const auto& entry : bar().getLibrary().presetsInMenuOrder())
            stepped.add ((entry.isUserPreset ? "yours: " : "factory: ") + entry.name);
        juce::StringArray expectedSteps;
        for (int character = 0; character < numCharacters; ++character)
            for (const auto& preset : factoryPresets)
                if (static_cast<int> (preset.character) == character)
                    expectedSteps.add ("factory: " + juce::String (preset.name));
        for (const auto& name : c.yours)
            expectedSteps.add ("yours: " + name);
        EXPECT_EQ (stepped, expectedSteps);

        const auto listing = hostListing();
        EXPECT_EQ (listing["folder"].toString(), folder.getFullPathName());
        EXPECT_EQ (asMenuItems (listing), shown) << "torvex-host and the menu list the folder alike";
        EXPECT_EQ (namesOf (listing["factoryFilesInFolder"]), c.factoryFiles);
        EXPECT_EQ (namesOf (listing["factory"]).size(), static_cast<int> (factoryPresets.size()));

        EXPECT_EQ (folderContents(), before) << "listing changed a file";

        // The user's preset under a factory name loads the user's settings, the factory one its own.
        for (const auto& entry : bar().getLibrary().presetsInMenuOrder())
        {
            if (entry.name == "Punch Bass")
            {
                EXPECT_TRUE (UserPresets::sameSettings (
                    processor,
                    entry.values,
                    entry.isUserPreset ? ownVocal : processor.valuesOf (factoryPreset ("Punch Bass"))));
            }
        }
    }
}

// Presets come from other people. Each entry of a hostile folder gets its own reason, in the menu
// and from torvex-host alike; nothing of it is loaded; the good preset beside them still is.
TEST_F (UserLibrary, HostileEntriesEachGetAReasonLoadNothingAndTheMenuStillOpens)
{
    const auto good = presetOf (processor.valuesOf (factoryPreset ("Punch Bass")));
    const auto listOffset = static_cast<size_t> (int64At (good, listOffsetField));
    const auto chunkEntry = listOffset + 8;

    const auto edited = [&good] (const std::function<void (juce::MemoryBlock&)>& edit)
    {
        auto bytes = good;
        edit (bytes);
        return bytes;
    };
    const auto cut = [&good] (size_t size) { return juce::MemoryBlock (good.getData(), size); };
    const auto pathOf = [this] (const char* fileName) { return folder.getChildFile (fileName).getFullPathName(); };

    struct Row
    {
        const char* name; // as the menu lists it
        const char* reason; // a part of the reason given; none: a preset that loads
        std::function<void()> make; // none: a copy of the good preset under the name
    };

    const std::vector<Row> rows {
        { "Empty",
          "not a .vstpreset",
          [&] { ASSERT_TRUE (folder.getChildFile ("Empty.vstpreset").create().wasOk()); } },
        { "Header cut short", "not a .vstpreset", [&] { write ("Header cut short.vstpreset", cut (30)); } },
        { "State cut short", "no chunk list", [&] { write ("State cut short.vstpreset", cut (good.getSize() / 2)); } },
        { "List past the end",
          "no chunk list",
          [&] {
              write ("List past the end.vstpreset",
                     edited ([] (auto& b) { setInt64 (b, listOffsetField, 1ll << 40); }));
          } },
        { "List into the header",
          "no chunk list",
          [&]
          { write ("List into the header.vstpreset", edited ([] (auto& b) { setInt64 (b, listOffsetField, 0); })); } },
        { "List of endless chunks",
          "no component state",
          [&]
          {
              write ("List of endless chunks.vstpreset",
                     edited (
                         [&] (auto& b)
                         {
                             b[chunkEntry - 4] = '\xff'; // the count, 0x7fffffff entries
                             b[chunkEntry - 3] = '\xff';
                             b[chunkEntry - 2] = '\xff';
                             b[chunkEntry - 1] = '\x7f';
                             b[chunkEntry] = 'X'; // and the one there is no component state
                         }));
          } },
        { "Chunk past the end",
          "runs past its end",
          [&] {
              write ("Chunk past the end.vstpreset",
                     edited ([&] (auto& b) { setInt64 (b, chunkEntry + 12, 1ll << 40); }));
          } },
        { "Chunk into the list",
          refusedStateProblem,
          [&]
          {
              write ("Chunk into the list.vstpreset",
                     edited (
                         [&] (auto& b)
                         {
                             setInt64 (b, chunkEntry + 4, static_cast<juce::int64> (listOffset));
                             setInt64 (b, chunkEntry + 12, static_cast<juce::int64> (b.getSize() - listOffset));
                         }));
          } },
        { "Huge",
          "too large for a preset: 1.0 GB",
          [&]
          {
              write ("Huge.vstpreset", good);
              ASSERT_EQ (::truncate (pathOf ("Huge.vstpreset").toRawUTF8(), 1ll << 30), 0); // sparse: no disk
          } },
        { "x", "a folder, not a preset file", [&] { folder.getChildFile ("x.vstpreset").createDirectory(); } },
        { "Loop",
          "leads nowhere",
          [&] { ASSERT_EQ (::symlink ("Loop.vstpreset", pathOf ("Loop.vstpreset").toRawUTF8()), 0); } },
        { "Ring A",
          "leads nowhere",
          [&] { ASSERT_EQ (::symlink ("Ring B.vstpreset", pathOf ("Ring A.vstpreset").toRawUTF8()), 0); } },
        { "Ring B",
          "leads nowhere",
          [&] { ASSERT_EQ (::symlink ("Ring A.vstpreset", pathOf ("Ring B.vstpreset").toRawUTF8()), 0); } },
        { "Pipe",
          "not a file but a device, pipe or socket",
          [&] { ASSERT_EQ (::mkfifo (pathOf ("Pipe.vstpreset").toRawUTF8(), 0644), 0); } },
        { "Trailing.", "cannot end with a dot", [&] { write ("Trailing..vstpreset", good); } },
        { "Вокал тёплый", nullptr, {} },
        { "ドラム 2", nullptr, {} },
        { "صوت دافئ", nullptr, {} },
        { "~root", nullptr, {} }, // a name, not root's home folder
        { "Good", nullptr, {} },
    };

    for (const auto& row : rows)
    {
        if (row.make)
            row.make();
        else
            write (juce::String::fromUTF8 (row.name) + ".vstpreset", good);
    }

    // A name whose bytes are no UTF-8: JUCE reads it as some other text, which finds no file.
    const std::string latin1Name = folder.getFullPathName().toStdString() + "/Caf\xe9.vstpreset";
    ASSERT_TRUE (juce::File (pathOf ("Good.vstpreset")).copyFileTo (juce::File (pathOf ("Good copy.vstpreset"))));
    ASSERT_EQ (::rename (pathOf ("Good copy.vstpreset").toRawUTF8(), latin1Name.c_str()), 0);

    const auto valuesBefore = processor.currentValues();
    const auto shown = yourPresetsInMenu();
    const auto listing = hostListing();
    EXPECT_EQ (asMenuItems (listing), shown) << "torvex-host and the menu list the folder alike";

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto readable = row.reason == nullptr;
        const auto item =
            shown.strings.end() !=
            std::find_if (shown.strings.begin(),
                          shown.strings.end(),
                          [&] (const juce::String& text)
                          {
                              return readable ? text == juce::String::fromUTF8 (row.name)
                                              : text.startsWith ("(" + juce::String (row.name) + " (unreadable: ") &&
                                                    text.contains (row.reason);
                          });
        EXPECT_TRUE (item) << shown.joinIntoString (" | ");
    }

    EXPECT_EQ (shown.size(), static_cast<int> (rows.size()) + 1);
    EXPECT_TRUE (
        std::any_of (shown.begin(), shown.end(), [] (const auto& text) { return text.contains ("not UTF-8 text"); }))
        << shown.joinIntoString (" | ");

    // Nothing was loaded by listing; only the factory presets and the readable rows can be stepped to.
    EXPECT_EQ (processor.currentValues(), valuesBefore);
    juce::StringArray steppable;
    for (const auto& entry : bar().getLibrary().presetsInMenuOrder())
        if (entry.isUserPreset)
            steppable.add (entry.name);
    juce::StringArray readableRows;
    for (const auto& row : rows)
        if (row.reason == nullptr)
            readableRows.add (juce::String::fromUTF8 (row.name));
    readableRows.sortNatural();
    EXPECT_EQ (steppable, readableRows);

    for (int i = 0; i < 25; ++i)
    {
        childWithId<juce::TextButton> (bar(), "presetNext").triggerClick();
        pumpMessagesFor (10);
    }
    EXPECT_TRUE (readableRows.contains (processor.presets.getPresetName()) ||
                 factoryPresetNamed (processor.presets.getPresetName()) != nullptr);

    // The real menu opens on the editor's window.
    clickThePresetNameInAWindow();
    expectTheMenuStaysOpen();
}

// Root reads any file whatever its permissions; the listing here runs with that power dropped, and
// torvex-host without it from the start, so the file is unreadable to both as to a user.
TEST_F (UserLibrary, AFileWithoutReadPermissionIsListedWithTheReason)
{
    write ("Locked.vstpreset", presetOf (processor.defaultValues()));
    write ("Open.vstpreset", presetOf (processor.defaultValues()));
    const auto locked = folder.getChildFile ("Locked.vstpreset").getFullPathName();
    ASSERT_EQ (::chmod (locked.toRawUTF8(), 0), 0);

    juce::StringArray shown;
    {
        const FilePermissionsApply permissions;

        // access() judges root by its permitted capabilities, not the effective ones; an open tells.
        if (const auto opened = ::open (locked.toRawUTF8(), O_RDONLY); opened >= 0 && ::close (opened) == 0)
            GTEST_SKIP() << "this process reads a file without read permission (root that cannot drop the "
                            "capability): the unreadable file's case is not tested";

        shown = yourPresetsInMenu();
    }

    EXPECT_EQ (shown, juce::StringArray ({ "(Locked (unreadable: cannot be read: Permission denied))", "Open" }));

    juce::StringArray withoutOverride;
    if (::geteuid() == 0)
        withoutOverride = { "setpriv", "--bounding-set", "-dac_override,-dac_read_search", "--" };
    EXPECT_EQ (asMenuItems (hostListing (withoutOverride)), shown);

    // A folder of presets that may not be listed says so, rather than that none are saved.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0), 0);
    {
        const FilePermissionsApply permissions;
        shown = yourPresetsInMenu();
    }
    const auto hostShown = asMenuItems (hostListing (withoutOverride));
    ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (shown, juce::StringArray ({ "((the folder of your presets: it cannot be read: Permission denied))" }));
    EXPECT_EQ (hostShown, shown);
}

// A library swapped and collected over years. How long building the menu takes is measured in the
// benchmark (bench/TorvexBench.cpp); here every preset is listed once and the real menu opens.
TEST_F (UserLibrary, TenThousandPresetsAreAllListedAndTheMenuOpens)
{
    constexpr int presetCount = 10000;
    const auto preset = presetOf (processor.valuesOf (factoryPreset ("Air Overheads")));
    juce::StringArray names;

    for (int i = 1; i <= presetCount; ++i)
    {
        names.add ("Preset " + juce::String (i));
        write (names[i - 1] + ".vstpreset", preset);
    }

    EXPECT_EQ (yourPresetsInMenu(), names);
    EXPECT_EQ (asMenuItems (hostListing()), names);

    clickThePresetNameInAWindow();
    expectTheMenuStaysOpen();
}

// A name that JUCE would read as a path is still a name: the preset goes into the folder and
// comes back from it, and nothing is written anywhere else.
TEST_F (UserLibrary, APresetNamedLikeAHomeFolderIsSavedListedAndLoadedInTheFolder)
{
    setParameter (processor, ParameterIds::mix, 42.0f);

    for (const auto* name : { "~root", "~", "~Mine" })
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (bar().saveAs (name).wasOk());
        EXPECT_TRUE (folder.getChildFile ("./" + juce::String (name) + ".vstpreset").existsAsFile());
    }

    EXPECT_EQ (yourPresetsInMenu(), juce::StringArray ({ "~", "~Mine", "~root" }));
    EXPECT_FALSE (juce::File::getCurrentWorkingDirectory().getChildFile ("./~Mine.vstpreset").exists());

    ASSERT_TRUE (bar().renameCurrent ("~Renamed").wasOk());
    EXPECT_EQ (yourPresetsInMenu(), juce::StringArray ({ "~", "~Renamed", "~root" }));
    ASSERT_TRUE (bar().deleteCurrent().wasOk());
    EXPECT_EQ (yourPresetsInMenu(), juce::StringArray ({ "~", "~root" }));
}

// Each item with a name of the product's (the defaults, a factory preset) has a twin of the user's
// under that name. Whichever is chosen is the current preset alone: its item alone is ticked, it
// alone may be renamed or deleted when it is the user's, previous and next go on from it, and a
// project saved then reopens on it and saves back the same bytes.
TEST_F (UserLibrary, TheChosenPresetIsCurrentAloneEvenWhereAUsersPresetSharesItsName)
{
    auto settings = writeLookalikes();
    settings[": Default"] = processor.defaultValues();

    for (const auto* name : { "Warm Vocal", "Punch Bass", "Air Overheads" })
        settings[juce::String (characterChoiceNames[static_cast<size_t> (factoryPreset (name).character)]) + ": " +
                 name] = processor.valuesOf (factoryPreset (name));

    struct Row
    {
        const char* place;
        bool users;
        bool markedInTheState; // where the name alone would say the product's preset
    };

    const std::vector<Row> rows {
        { ": Default", false, false },         { "Your presets: Default", true, true },
        { "Warm: Warm Vocal", false, false },  { "Your presets: Warm Vocal", true, true },
        { "Punch: Punch Bass", false, false }, { "Your presets: Punch Bass", true, true },
        { "Your presets: Loud", true, false }, { "Air: Air Overheads", false, false },
    };

    auto steps = presetMenu().items;
    EXPECT_FALSE (steps.contains ("Your presets: Air Overheads")) << "a factory preset's own file is listed once";
    steps.removeString (": Default"); // previous and next reach every preset but the defaults
    const auto count = steps.size();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.place);
        choose (row.place);
        EXPECT_EQ (processor.currentValues(), settings.at (row.place));

        const auto shown = presetMenu();
        EXPECT_EQ (shown.ticked, juce::String (row.place));
        EXPECT_EQ (shown.canRename, row.users);
        EXPECT_EQ (shown.canDelete, row.users);

        const auto state = projectState (processor);
        const auto text =
            juce::AudioProcessor::getXmlFromBinary (state.getData(), static_cast<int> (state.getSize()))->toString();
        EXPECT_EQ (text.contains ("user=\"1\""), row.markedInTheState) << text;
        {
            TorvexProcessor reopened;
            reopened.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            TorvexEditor reopenedEditor (reopened, folder);
            const auto reopenedMenu = presetMenuOf (childWithId<PresetBar> (reopenedEditor, "presetBar"));
            EXPECT_EQ (reopenedMenu.ticked, juce::String (row.place)) << "after the project reopened";
            EXPECT_EQ (reopenedMenu.canRename, row.users) << "after the project reopened";
            EXPECT_EQ (projectState (reopened), state);
        }

        const auto at = steps.indexOf (row.place);
        const auto next = (at + 1) % count;
        childWithId<juce::TextButton> (bar(), "presetNext").triggerClick();
        pumpMessagesFor (10);
        EXPECT_EQ (presetMenu().ticked, juce::String (steps[next])) << "after next";
        childWithId<juce::TextButton> (bar(), "presetPrevious").triggerClick();
        pumpMessagesFor (10);
        EXPECT_EQ (presetMenu().ticked, juce::String (steps[(next + count - 1) % count])) << "after previous";
    }
}

// Rename and Delete act on the file that was listed for the current preset, whatever its name and
// the case of its extension: renamed from a project reopened (which names no file), deleted in
// the session that chose it. Nothing else in the folder changes.
TEST_F (UserLibrary, RenameAndDeleteActOnTheListedFileWhateverItsNameOrTheCaseOfItsExtension)
{
    struct Row
    {
        const char* name;
        const char* fileName;
    };

    for (const auto& row : { Row { "Default", "Default.vstpreset" },
                             Row { "Warm Vocal", "Warm Vocal.vstpreset" },
                             Row { "Punch Bass", "Punch Bass.VSTPRESET" },
                             Row { "Loud", "Loud.VSTPRESET" } })
    {
        SCOPED_TRACE (row.fileName);
        folder.deleteRecursively();
        folder.createDirectory();
        const auto settings = writeLookalikes();
        const auto place = "Your presets: " + juce::String (row.name);
        choose (place);
        const auto state = projectState (processor);

        auto expected = folderContents();
        expected.erase (row.fileName);
        const auto renamed = juce::String (row.name) + " renamed";
        {
            TorvexProcessor reopened;
            reopened.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            TorvexEditor reopenedEditor (reopened, folder);
            auto& reopenedBar = childWithId<PresetBar> (reopenedEditor, "presetBar");
            ASSERT_TRUE (reopenedBar.renameCurrent (renamed).wasOk());
            EXPECT_EQ (presetMenuOf (reopenedBar).ticked, juce::String ("Your presets: " + renamed));
        }

        auto afterRename = folderContents();
        ASSERT_EQ (afterRename.count (renamed + ".vstpreset"), 1u);
        EXPECT_EQ (UserPresets::read (processor, folder.getChildFile (renamed + ".vstpreset")), settings.at (place));
        afterRename.erase (renamed + ".vstpreset");
        EXPECT_EQ (afterRename, expected) << "the rename touched another file";

        choose ("Your presets: " + renamed);
        ASSERT_TRUE (bar().deleteCurrent().wasOk());
        EXPECT_EQ (folderContents(), expected) << "the delete touched another file";
        EXPECT_EQ (processor.presets.getPresetName(), "Default");
    }
}

// Saving under the name of a listed preset replaces that file, whatever the case of its extension,
// after the editor asks (it asks when the name exists), rather than listing a second of the name.
TEST_F (UserLibrary, SavingUnderAListedNameReplacesThatFile)
{
    writeLookalikes();
    choose ("Your presets: Loud");
    setParameter (processor, ParameterIds::mix, 12.0f);
    EXPECT_TRUE (bar().getLibrary().getUserPresets().exists ("Loud")) << "the editor would not ask before replacing";

    const auto before = folderContents();
    ASSERT_TRUE (bar().saveAs ("Loud").wasOk());
    ASSERT_EQ (folderContents().size(), before.size()) << "a second file of the name";
    EXPECT_EQ (UserPresets::read (processor, folder.getChildFile ("Loud.VSTPRESET")), processor.currentValues());
    EXPECT_EQ (yourPresetsInMenu(), juce::StringArray ({ "Default", "Loud", "Punch Bass", "Warm Vocal" }));
    EXPECT_EQ (presetMenu().ticked, juce::String ("Your presets: Loud"));
}

} // namespace
} // namespace torvex::testing
