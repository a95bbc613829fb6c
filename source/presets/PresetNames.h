#pragma once

#include <juce_core/juce_core.h>

namespace torvex
{

// What a new instance and a state without a preset's name show: the one program's name.
inline constexpr const char* defaultPresetName = "Default";

// Long enough for any descriptive name, short enough for every file system's path limits once the
// per-user preset folder and ".vstpreset" are added.
inline constexpr int maxPresetNameLength = 64;

// Why a name cannot be a preset's name, or empty when it can. A preset's name is its file's name,
// so it must be a valid file name on Windows and on Linux: no reserved device name (CON, PRN, AUX,
// NUL, COM0..9, LPT0..9, with or without an extension), none of < > : " / \ | ? * nor a control
// character, and no trailing dot or space.
juce::String presetNameProblem (const juce::String& name);

} // namespace torvex
