#include "FileWrites.h"

namespace torvex
{

juce::Result writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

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
