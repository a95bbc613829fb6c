#include "BundleFactory.h"
#include "HostTestSupport.h"
#include "Render.h"

namespace torvex::host::test
{
namespace
{

struct CommandOutcome
{
    // Stays -1 when the process could not be started, which matches none of the codes 0, 1 and 2
    // that the tests expect.
    int exitCode = -1;
    juce::String output;
};

// Blocks until the child has closed its output, then collects the exit code. A failed start
// returns the defaults, so the caller sees it as a wrong exit code with empty output.
CommandOutcome runCommand (const juce::StringArray& command)
{
    juce::ChildProcess process;
    CommandOutcome outcome;

    // Both streams land in one string. The one-line checks therefore cover stdout and stderr
    // together, and a stray warning would also break the tests that parse the output as JSON.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return outcome;

    // Read before waiting: a child that fills the pipe would otherwise block on its write while
    // this process waits for it to exit. The 60 s limit below starts only after the output has
    // ended.
    outcome.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    outcome.exitCode = static_cast<int> (process.getExitCode());
    return outcome;
}

CommandOutcome runHost (const juce::StringArray& arguments)
{
    juce::StringArray command { TORVEX_HOST_BINARY };
    command.addArray (arguments);
    return runCommand (command);
}

// A 16-bit stereo WAV of a 1 kHz tone, its header written byte by byte so that it can hold any
// rate, as a damaged or hostile file can.
bool writeWavAtRate (const juce::File& file, juce::uint32 rate, int frames)
{
    constexpr int channels = 2;
    constexpr int bytesPerFrame = channels * 2;
    const auto dataBytes = static_cast<juce::uint32> (frames * bytesPerFrame);
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    // The RIFF size counts all that follows its own 8 bytes: 4 for WAVE, 24 for the format chunk
    // and 8 for the data chunk's header make 36. With 960 frames the data is 3840 bytes, so 3876
    // is written.
    out.writeInt (static_cast<int> (36 + dataBytes));
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1); // integer PCM
    out.writeShort (channels);
    out.writeInt (static_cast<int> (rate));
    // The product is unsigned, so it wraps without undefined behaviour: 2000000000 * 4 is stored
    // as 3705032704.
    out.writeInt (static_cast<int> (rate * bytesPerFrame)); // wraps for absurd rates, as in such files
    out.writeShort (bytesPerFrame);
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt (static_cast<int> (dataBytes));

    // The step of 0.1309 radians a frame gives 1 kHz at 48 kHz only; at another header rate the
    // same samples play at a proportionally different pitch. The peak of 8000 is about 0.24 of
    // full scale, far above the 0.01 that the rate test looks for.
    for (int i = 0; i < frames; ++i)
        for (int ch = 0; ch < channels; ++ch)
            out.writeShort (static_cast<short> (8000.0 * std::sin (0.1309 * i)));

    return file.replaceWithData (out.getData(), out.getDataSize());
}

// A folder with the inputs the command cases use; it must hold nothing else afterwards.
class HostCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name, so the folder has to be made before anything
        // is written into it.
        ASSERT_TRUE (folder.createDirectory());
        const auto stereo = makeTestSignal (2, 4800);
        ASSERT_TRUE (writeWav (in16, stereo, 48000.0, SampleFormat::int16).wasOk());
        ASSERT_TRUE (
            writeWav (folder.getChildFile ("three.wav"), makeTestSignal (3, 480), 48000.0, SampleFormat::float32)
                .wasOk());
        ASSERT_TRUE (folder.getChildFile ("text.wav").replaceWithText ("RIFF? no, just text"));

        // A folder that looks like a bundle but whose binary is no VST 3 module.
        const auto fakeBinary = moduleBinaryOf (fakeBundle);
        ASSERT_TRUE (fakeBinary.getParentDirectory().createDirectory());
        // A real shared library, so that the failure comes from its lacking GetPluginFactory and
        // not from an unreadable file. The path ties these tests to Linux on x86-64 with this
        // library directory.
        ASSERT_TRUE (juce::File ("/lib/x86_64-linux-gnu/libz.so.1").copyFileTo (fakeBinary));
        ASSERT_TRUE (emptyBundle.createDirectory());
        // Taken last, since a fixture file created after this would look like something the
        // command had written.
        inputNames = folderContents();
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Lists the names directly inside the folder, without their contents, so a test that must show
    // a file was not overwritten has to read it as well.
    juce::StringArray folderContents() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (
                 folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            names.add (entry.getFile().getFileName());

        // The first pass leaves out hidden entries and this one adds the dot files, so a leftover
        // temporary file with a hidden name is noticed and no name is listed twice.
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
            names.add (entry.getFile().getFileName());

        // Directory order is unspecified and the array comparison depends on order, so a list
        // compared with this one must be sorted the same way, with case significant.
        names.sort (false);
        return names;
    }

    // The arguments with "$B" standing for the bundle and "$F" for the test folder.
    juce::StringArray expand (const std::vector<juce::String>& arguments) const
    {
        juce::StringArray expanded;

        for (const auto& argument : arguments)
            expanded.add (
                argument.replace ("$B", bundleFile().getFullPathName()).replace ("$F", folder.getFullPathName()));

        return expanded;
    }

    // Checks the full contract of a failed command: its exit code, a fragment of its message, a
    // single line of output and an unchanged folder. These are non-fatal expectations, so one bad
    // case reports all its mismatches and the loop goes on to the next. Valid only while the
    // folder holds just what SetUp put there.
    void expectFailureWritingNothing (const CommandOutcome& outcome, int exitCode, const juce::String& message) const
    {
        EXPECT_EQ (outcome.exitCode, exitCode) << outcome.output;
        EXPECT_TRUE (outcome.output.contains (message)) << outcome.output;
        EXPECT_EQ (juce::StringArray::fromLines (outcome.output.trimEnd()).size(), 1) << outcome.output;
        EXPECT_EQ (folderContents(), inputNames) << "nothing written, nothing half-written";
    }

    // Must stay the first member: those below are initialised from it in order of declaration.
    juce::File folder = juce::File::createTempFile ("torvex-host-test");
    juce::File in16 = folder.getChildFile ("in16.wav");
    juce::File out = folder.getChildFile ("out.wav");
    juce::File fakeBundle = folder.getChildFile ("Fake.vst3");
    juce::File emptyBundle = folder.getChildFile ("Empty.vst3");
    juce::StringArray inputNames;
};

// One command line that must fail. Exit code 1 stands for a request that could not be carried out,
// such as a bad file or parameter value, and 2 for a command line that is itself wrong, such as an
// unknown command or a bad --block.
struct FailureCase
{
    const char* label;
    std::vector<juce::String> arguments; // "$B" the bundle, "$F" the test folder
    int exitCode;
    const char* message;
};

// The cases share one folder, so a command that wrongly leaves a file behind also fails the cases
// after it; the first label reported is the one to look at.
TEST_F (HostCommand, ErrorsExitNonZeroWithOneLineAndWriteNothing)
{
    const std::vector<FailureCase> cases {
        { "unknown id", { "render", "$B", "$F/in16.wav", "$F/out.wav", "--set", "nope=1" }, 1, "unknown parameter id" },
        { "out of range", { "render", "$B", "$F/in16.wav", "$F/out.wav", "--set", "output=6.5" }, 1, "out of range" },
        { "not a number", { "render", "$B", "$F/in16.wav", "$F/out.wav", "--set", "mix=loud" }, 1, "not a number" },
        { "bad choice", { "render", "$B", "$F/in16.wav", "$F/out.wav", "--set", "oversampling=32x" }, 1, "one of" },
        { "not wav", { "render", "$B", "$F/text.wav", "$F/out.wav" }, 1, "not a WAV file" },
        { "three channels", { "render", "$B", "$F/three.wav", "$F/out.wav" }, 1, "3 channels" },
        { "missing input", { "render", "$B", "$F/none.wav", "$F/out.wav" }, 1, "no such file" },
        { "output is input", { "render", "$B", "$F/in16.wav", "$F/in16.wav" }, 1, "overwrite the input" },
        { "output is input by another path",
          { "render", "$B", "$F/in16.wav", "$F/Empty.vst3/../in16.wav" },
          1,
          "overwrite the input" },
        { "folder not bundle", { "render", "$F", "$F/in16.wav", "$F/out.wav" }, 1, "not a VST 3 bundle" },
        { "bundle without binary", { "info", "$F/Empty.vst3" }, 1, "module binary missing" },
        { "missing bundle", { "info", "$F/None.vst3" }, 1, "no such file" },
        { "no effect class", { "render", "$F/Fake.vst3", "$F/in16.wav", "$F/out.wav" }, 1, "no audio effect class" },
        { "no factory", { "info", "$F/Fake.vst3" }, 1, "GetPluginFactory" },
        { "bad block", { "render", "$B", "$F/in16.wav", "$F/out.wav", "--block", "0" }, 2, "--block" },
        { "bad format", { "render", "$B", "$F/in16.wav", "$F/out.wav", "--format", "mp3" }, 2, "--format" },
        { "invalid state", { "state", "load", "$B", "$F/text.wav" }, 1, "not a valid state" },
        { "state save bad value", { "state", "save", "$B", "$F/out.wav", "--set", "mode=Loud" }, 1, "one of" },
        { "unknown command", { "mix", "$B" }, 2, "unknown command" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        expectFailureWritingNothing (runHost (expand (c.arguments)), c.exitCode, c.message);
    }
}

// Every option that takes a number reads it whole or refuses it: anything but plain decimal
// notation (digits for --block) is a usage error naming the option, never read as its prefix.
TEST_F (HostCommand, NumberOptionsRefuseAnythingButAPlainNumber)
{
    struct NumberOption
    {
        std::vector<juce::String> command;
        const char* option;
        const char* message;
        bool whole;
    };

    // The editor reads its numbers before it loads the plug-in, so these need no display.
    const NumberOption options[] {
        { { "render", "$B", "$F/in16.wav", "$F/out.wav" },
          "--block",
          "--block expects a whole number of samples from 1 to 65536",
          true },
        { { "demo", "$F/out.wav" }, "--seconds", "--seconds expects a number above 0 and at most 600", false },
        { { "editor", "$B", "$F/out.png", "--closed" },
          "--seconds",
          "--seconds expects a number from 0.1 to 600",
          false },
        { { "editor", "$B", "$F/out.png", "--closed" }, "--scale", "--scale expects a number from 0.5 to 4", false },
    };

    // The parser's own table of forms is tests/common/StrictNumberTests.cpp. Here: what the command
    // line meets before the parser (an empty argument, padding, a value that looks like an option),
    // and two forms a looser reader would take, to show that every option goes through the parser.
    const std::vector<const char*> malformed { "", " 2", "2 ", "-", "-inf", "--json", "1e3", "2x" };

    const std::vector<const char*> fractions { "1.0", "64.", ".5" }; // not whole numbers

    for (const auto& o : options)
    {
        auto refused = malformed;

        if (o.whole)
            refused.insert (refused.end(), fractions.begin(), fractions.end());

        for (const auto* value : refused)
        {
            SCOPED_TRACE (o.command[0] + " " + o.option + " \"" + value + "\"");
            // Through the shell, since a child process's argument list drops an empty argument.
            juce::StringArray command { "/bin/bash",
                                        "-c",
                                        "exec \"$0\" \"$@\" " + juce::String (o.option) + " '" + value + "'",
                                        TORVEX_HOST_BINARY };
            command.addArray (expand (o.command));
            expectFailureWritingNothing (
                runCommand (command), 2, juce::String ("torvex-host: ") + o.message + " (see torvex-host --help)");
        }
    }
}

// Plain decimals in every form a person writes them are read exactly.
TEST_F (HostCommand, NumberOptionsReadPlainDecimals)
{
    // Expected lengths are seconds times 48000, so 0.25 gives 12000. "001" must read as one second
    // despite its leading zeros.
    const std::pair<const char*, int> cases[] { { "0.25", 12000 }, { ".5", 24000 }, { "1.", 48000 }, { "001", 48000 } };

    for (const auto& [seconds, samples] : cases)
    {
        SCOPED_TRACE (seconds);
        const auto outcome = runHost ({ "demo", out.getFullPathName(), "--seconds", seconds, "--json" });
        ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
        // A missing "samples" property converts to 0, which matches no case, so absent or
        // unparsable JSON fails too.
        EXPECT_EQ (static_cast<int> (juce::JSON::parse (outcome.output)["samples"]), samples);
    }
}

// The render runs to the end and the write fails part-way, as on a full disk: a file size limit
// (which holds for root too) makes the write fail with EFBIG once the temporary file passes 16 KiB;
// the signal the limit would raise is ignored so that the write reports the failure.
TEST_F (HostCommand, FailedWriteLeavesAnExistingOutputUntouchedAndNoTemporaryFile)
{
    ASSERT_TRUE (out.replaceWithText ("previous render"));
    // The existing output is not among the names SetUp recorded, so it is added and the list
    // sorted again to match the order of folderContents.
    auto expectedNames = inputNames;
    expectedNames.add (out.getFileName());
    expectedNames.sort (false);

    // Both the ignored signal and the limit survive exec and so apply to the host. The limit is
    // sure to be reached: 4800 input frames and 4800 of tail at 4 bytes each make 38400 bytes,
    // against 16384 allowed.
    const auto outcome = runCommand ({ "/bin/bash",
                                       "-c",
                                       "trap '' XFSZ; ulimit -f 16; exec \"$0\" \"$@\"",
                                       TORVEX_HOST_BINARY,
                                       "render",
                                       bundleFile().getFullPathName(),
                                       in16.getFullPathName(),
                                       out.getFullPathName() });
    EXPECT_EQ (outcome.exitCode, 1) << outcome.output;
    EXPECT_TRUE (outcome.output.contains ("cannot write " + out.getFullPathName())) << outcome.output;
    EXPECT_EQ (juce::StringArray::fromLines (outcome.output.trimEnd()).size(), 1) << outcome.output;
    // The names alone could not show this, as a truncated or replaced file would keep its name.
    EXPECT_EQ (out.loadFileAsString(), "previous render");
    EXPECT_EQ (folderContents(), expectedNames) << "no temporary file left";

    // Without the limit the same command replaces the file, so the failure above was the write's.
    const auto unlimited =
        runHost ({ "render", bundleFile().getFullPathName(), in16.getFullPathName(), out.getFullPathName() });
    EXPECT_EQ (unlimited.exitCode, 0) << unlimited.output;
    EXPECT_GT (out.getSize(), 16 * 1024);
}

// The rates a DAW offers, 8 kHz to 384 kHz, render; a header outside them is refused before the
// plug-in is loaded, with no output written.
TEST_F (HostCommand, RendersOnlyAtSampleRatesAHostRuns)
{
    struct Case
    {
        juce::uint32 rate;
        bool renders;
    };

    // The pairs 7999 and 8000, and 384000 and 384001, pin both ends of the range as inclusive. The
    // last rate is one whose byte rate wraps in the header.
    const Case cases[] { { 1, false },     { 7999, false },   { 8000, true },       { 48000, true },
                         { 384000, true }, { 384001, false }, { 2000000000, false } };
    const auto input = folder.getChildFile ("rate.wav");
    constexpr int frames = 960;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        ASSERT_TRUE (writeWavAtRate (input, c.rate, frames));
        // Removes the previous case's render, which could otherwise stand in for a file this run
        // failed to write.
        out.deleteFile();
        // Taken anew for each case, because rate.wav is not in the list SetUp recorded.
        auto before = folderContents();

        const auto outcome = runHost (
            { "render", bundleFile().getFullPathName(), input.getFullPathName(), out.getFullPathName(), "--json" });

        if (c.renders)
        {
            ASSERT_EQ (outcome.exitCode, 0) << outcome.output;
            WavData written;
            ASSERT_TRUE (readWav (out, written).wasOk());
            EXPECT_EQ (written.sampleRate, static_cast<double> (c.rate));
            // The input has the same number of frames at every rate but the tail grows with the
            // rate: 960 + 800 = 1760 frames at 8 kHz, 960 + 38400 = 39360 at 384 kHz.
            EXPECT_EQ (written.audio.getNumSamples(), frames + juce::roundToInt (0.1 * c.rate)) << "0.1 s of tail";
            // Looks only at the part that holds the input, so a file of the right length but full
            // of silence fails.
            EXPECT_GT (written.audio.getMagnitude (0, frames), 0.01f);
        }
        else
        {
            EXPECT_EQ (outcome.exitCode, 1) << outcome.output;
            EXPECT_TRUE (
                outcome.output.contains ("sample rate " + juce::String (c.rate) + " Hz is outside 8000 to 384000 Hz"))
                << outcome.output;
            EXPECT_EQ (juce::StringArray::fromLines (outcome.output.trimEnd()).size(), 1) << outcome.output;
            EXPECT_EQ (folderContents(), before) << "nothing written";
        }
    }
}

// A well-formed preset whose state the plug-in turns away fails the command; the preset it came
// from loads.
TEST_F (HostCommand, StateLoadFailsWhenThePluginRefusesThePreset)
{
    const auto good = folder.getChildFile ("good.vstpreset");
    const auto refused = folder.getChildFile ("refused.vstpreset");
    const auto saved =
        runHost ({ "state", "save", bundleFile().getFullPathName(), good.getFullPathName(), "--set", "mode=Dense" });
    ASSERT_EQ (saved.exitCode, 0) << saved.output;

    juce::MemoryBlock preset;
    ASSERT_TRUE (good.loadFileAsData (preset));
    const auto component = componentStateOf (preset);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (component.getData(), static_cast<int> (component.getSize()));
    // getXmlFromBinary returns null for data without its binary header, and the next line
    // dereferences the result.
    ASSERT_NE (xml, nullptr);
    // Puts a document type declaration right after the XML declaration. The text is still
    // well-formed XML carrying the saved values, so what is tested is the plug-in's refusal and
    // not a parse error in the host.
    const auto text = xml->toString().replaceFirstOccurrenceOf ("?>", "?>\n<!DOCTYPE " + xml->getTagName() + ">");
    const auto bad = presetWithComponentState (preset, binaryXml (text));
    ASSERT_TRUE (refused.replaceWithData (bad.getData(), bad.getSize()));

    const auto refusal = runHost ({ "state", "load", bundleFile().getFullPathName(), refused.getFullPathName() });
    EXPECT_EQ (refusal.exitCode, 1) << refusal.output;
    EXPECT_TRUE (refusal.output.contains ("refused the state in " + refused.getFullPathName())) << refusal.output;
    EXPECT_EQ (juce::StringArray::fromLines (refusal.output.trimEnd()).size(), 1) << refusal.output;

    // The untouched preset goes through the same command, which ties the refusal above to the
    // edited state and not to the way presets are loaded.
    const auto loaded = runHost ({ "state", "load", bundleFile().getFullPathName(), good.getFullPathName(), "--json" });
    ASSERT_EQ (loaded.exitCode, 0) << loaded.output;
    const auto parameters = juce::JSON::parse (loaded.output)["parameters"];
    // Without this flag the loop would pass when no entry has the name at all. The report uses
    // display names: the parameter set above by its id "mode" appears as "Character".
    bool foundCharacter = false;

    for (const auto& p : *parameters.getArray())
    {
        if (p["name"].toString() == "Character")
        {
            foundCharacter = true;
            EXPECT_EQ (p["current"].toString(), "Dense");
        }
    }

    EXPECT_TRUE (foundCharacter) << loaded.output;
}

// The cases write to the same out.wav, so the later renders replace an existing file; as each
// expects a different format, a stale file from the case before would be caught.
TEST_F (HostCommand, RenderKeepsTheInputFormatUnlessToldAndReportsInJson)
{
    struct Case
    {
        const char* format; // empty: keep the input's
        SampleFormat expected;
    };

    const Case cases[] { { "", SampleFormat::int16 },
                         { "f32", SampleFormat::float32 },
                         { "i24", SampleFormat::int24 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.format);
        juce::StringArray arguments {
            "render", bundleFile().getFullPathName(), in16.getFullPathName(), out.getFullPathName(), "--json"
        };

        // An empty format string adds no option at all, which is how the first case tests the
        // default.
        if (*c.format != 0)
            arguments.addArray ({ "--format", c.format });

        const auto outcome = runHost (arguments);
        ASSERT_EQ (outcome.exitCode, 0) << outcome.output;

        const auto json = juce::JSON::parse (outcome.output);
        EXPECT_EQ (static_cast<int> (json["latencySamples"]), 67);
        // The input's 4800 frames plus 0.1 s of tail at 48 kHz. The latency reported above does
        // not lengthen the output.
        EXPECT_EQ (static_cast<int> (json["outputSamples"]), 4800 + 4800);

        WavData written;
        ASSERT_TRUE (readWav (out, written).wasOk());
        EXPECT_EQ (written.format, c.expected);
        EXPECT_EQ (written.audio.getNumSamples(), 4800 + 4800);
        EXPECT_EQ (written.audio.getNumChannels(), 2);
    }
}

} // namespace
} // namespace torvex::host::test
