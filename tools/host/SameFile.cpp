#include "SameFile.h"

#include <filesystem>

namespace torvex::host
{

bool isSameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    const auto canonicalA = std::filesystem::weakly_canonical (a.getFullPathName().toStdString(), error);

    if (error)
        return a == b;

    const auto canonicalB = std::filesystem::weakly_canonical (b.getFullPathName().toStdString(), error);

    if (error)
        return a == b;

    return canonicalA == canonicalB;
}

} // namespace torvex::host
