#include "PresetNames.h"

namespace torvex
{

namespace
{
bool isReservedOnWindows (const juce::String& name)
{
    // Windows reserves the device names whatever follows the first dot, in any case.
    const auto stem = name.upToFirstOccurrenceOf (".", false, false).trimEnd().toUpperCase();

    for (const auto* device : { "CON", "PRN", "AUX", "NUL" })
        if (stem == device)
            return true;

    if (stem.length() != 4 || ! (stem.startsWith ("COM") || stem.startsWith ("LPT")))
        return false;

    const auto last = stem.getLastCharacter();
    return juce::CharacterFunctions::isDigit (last) || last == 0xb9 || last == 0xb2 || last == 0xb3;
}
} // namespace

juce::String presetNameProblem (const juce::String& name)
{
    if (name.trim().isEmpty())
        return "A preset needs a name.";

    if (name.length() > maxPresetNameLength)
        return "A preset's name can have at most " + juce::String (maxPresetNameLength) + " characters.";

    for (auto character : name)
        if (character < 0x20 || character == 0x7f || juce::String ("<>:\"/\\|?*").containsChar (character))
            return "A preset's name cannot contain < > : \" / \\ | ? * or control characters.";

    if (name.endsWithChar ('.') || name.endsWithChar (' '))
        return "A preset's name cannot end with a dot or a space.";

    if (isReservedOnWindows (name))
        return "\"" + name + "\" is a device name on Windows and cannot name a preset.";

    return {};
}

} // namespace torvex
