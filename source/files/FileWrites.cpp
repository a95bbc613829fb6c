#include "FileWrites.h"

namespace torvex
{

namespace
{
constexpr const char* temporaryExtension = ".partial";
} // namespace

juce::Result writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    // Named so that nothing takes it for the target's kind of file while it is written: hidden by its
    // leading dot where a dot hides (not on Windows), and ending in its own extension, not the
    // target's, so that no listing of *.vstpreset (the plug-in's own, a host's browser) shows a save in
    // progress on any platform.
    juce::TemporaryFile temporary (
        target,
        target.getParentDirectory().getNonexistentChildFile ("." + target.getFileName() + "-" +
                                                                 juce::String::toHexString (juce::Random().nextInt()),
                                                             temporaryExtension,
                                                             false));

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
            return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " +
                                       stream.getStatus().getErrorMessage());

        if (! stream.write (data.getData(), data.getSize()))
            return juce::Result::fail ("cannot write " + target.getFullPathName());

        stream.flush();

        if (stream.getStatus().failed())
            return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " +
                                       stream.getStatus().getErrorMessage());
    }

    // A write cut short by the file system (a full disk, a size limit) is not an error to
    // FileOutputStream, which reports only failed calls; the size tells.
    if (temporary.getFile().getSize() != static_cast<juce::int64> (data.getSize()))
        return juce::Result::fail ("cannot write " + target.getFullPathName() +
                                   ": the file system took only part of it");

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + target.getFullPathName());

    return juce::Result::ok();
}

} // namespace torvex
