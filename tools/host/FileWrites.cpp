/*
 * Replaces a file's contents by way of a temporary sibling, and compares paths after resolving
 * them on disk.
 */
#include "HostCore.h"

#include <filesystem>

namespace torvex::host
{

juce::Result writeFileAtomically (const juce::File& target, const juce::MemoryBlock& data)
{
    // Its destructor deletes the temporary file on the early returns, so a failed write leaves the
    // target as it was.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream stream (temporary.getFile());

        if (stream.failedToOpen())
            return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " +
                                       stream.getStatus().getErrorMessage());

        if (! stream.write (data.getData(), data.getSize()))
            return juce::Result::fail ("cannot write " + target.getFullPathName());

        // Buffered bytes may fail only when flushed, so the status is read afterwards. The block
        // then closes the stream before the file is moved.
        stream.flush();

        if (stream.getStatus().failed())
            return juce::Result::fail ("cannot write " + target.getFullPathName() + ": " +
                                       stream.getStatus().getErrorMessage());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + target.getFullPathName());

    return juce::Result::ok();
}

bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    // Accepts a path whose last parts don't exist yet; on an error, JUCE's plain path comparison
    // decides.
    const auto canonicalA = std::filesystem::weakly_canonical (a.getFullPathName().toStdString(), error);

    if (error)
        return a == b;

    const auto canonicalB = std::filesystem::weakly_canonical (b.getFullPathName().toStdString(), error);

    if (error)
        return a == b;

    return canonicalA == canonicalB;
}

} // namespace torvex::host
