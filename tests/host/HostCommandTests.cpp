#include "HostTestSupport.h"

namespace torvex::host::test
{
namespace
{

struct CommandOutcome
{
    int exitCode = -1;
    juce::String output;
};

CommandOutcome runHost (const juce::StringArray& arguments)
{
    juce::StringArray command { TORVEX_HOST_BINARY };
    command.addArray (arguments);

    juce::ChildProcess process;
    CommandOutcome outcome;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return outcome;

    outcome.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    outcome.exitCode = static_cast<int> (process.getExitCode());
    return outcome;
}

// A folder with the inputs the command cases use; it must hold nothing else afterwards.
class HostCommand : public ::testing::Test
{
protected:
    void SetUp() override
    {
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
        ASSERT_TRUE (juce::File ("/lib/x86_64-linux-gnu/libz.so.1").copyFileTo (fakeBinary));
        ASSERT_TRUE (emptyBundle.createDirectory());
        inputNames = folderContents();
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::StringArray folderContents() const
    {
        juce::StringArray names;

        for (const auto& entry : juce::RangedDirectoryIterator (
                 folder, false, "*", juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles))
            names.add (entry.getFile().getFileName());

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, ".*", juce::File::findFiles))
            names.add (entry.getFile().getFileName());

        names.sort (false);
        return names;
    }

    juce::File folder = juce::File::createTempFile ("torvex-host-test");
    juce::File in16 = folder.getChildFile ("in16.wav");
    juce::File out = folder.getChildFile ("out.wav");
    juce::File fakeBundle = folder.getChildFile ("Fake.vst3");
    juce::File emptyBundle = folder.getChildFile ("Empty.vst3");
    juce::StringArray inputNames;
};

struct FailureCase
{
    const char* label;
    std::vector<juce::String> arguments; // "$B" the bundle, "$F" the test folder
    int exitCode;
    const char* message;
};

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
        juce::StringArray arguments;

        for (auto argument : c.arguments)
            arguments.add (
                argument.replace ("$B", bundleFile().getFullPathName()).replace ("$F", folder.getFullPathName()));

        const auto outcome = runHost (arguments);
        EXPECT_EQ (outcome.exitCode, c.exitCode) << outcome.output;
        EXPECT_TRUE (outcome.output.contains (c.message)) << outcome.output;
        EXPECT_EQ (juce::StringArray::fromLines (outcome.output.trimEnd()).size(), 1) << outcome.output;
        EXPECT_EQ (folderContents(), inputNames) << "nothing written, nothing half-written";
    }
}

TEST_F (HostCommand, FailedRenderLeavesAnExistingOutputUntouched)
{
    ASSERT_TRUE (out.replaceWithText ("previous render"));
    const auto outcome = runHost ({ "render",
                                    bundleFile().getFullPathName(),
                                    in16.getFullPathName(),
                                    out.getFullPathName(),
                                    "--set",
                                    "output=-40" });
    EXPECT_EQ (outcome.exitCode, 1);
    EXPECT_EQ (out.loadFileAsString(), "previous render");
}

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

        if (*c.format != 0)
            arguments.addArray ({ "--format", c.format });

        const auto outcome = runHost (arguments);
        ASSERT_EQ (outcome.exitCode, 0) << outcome.output;

        const auto json = juce::JSON::parse (outcome.output);
        EXPECT_EQ (static_cast<int> (json["latencySamples"]), 67);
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
