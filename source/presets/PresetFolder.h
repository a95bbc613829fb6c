#pragma once

#include "presets/Presets.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

namespace torvex
{

// The folder of the user's own presets, <base>/Brannoway/Brannoway Torvex: the base is
// ~/.vst3/presets on Linux, the user's Documents/VST3 Presets on Windows and
// ~/Library/Audio/Presets on macOS, VST 3's per-user preset locations.
juce::File userPresetFolder();

// Far above any state the plug-in writes (a few kilobytes); a larger file is not read at all.
inline constexpr juce::int64 maxPresetFileBytes = 1024 * 1024;

// One entry of the user's preset folder as it is on disk: the preset's name (its file's name) and
// the component state its .vstpreset holds, or the reason, in a person's words, that it cannot be
// a preset. Presets come from other people, so nothing here trusts a file: folders, links that go
// nowhere, devices and pipes, huge files and malformed ones each get a reason and are never read
// further than that.
struct PresetFileContents
{
    juce::String name;
    juce::File file;
    juce::MemoryBlock component;
    juce::String problem; // empty when component holds the file's state
};

// The reason for a well-formed .vstpreset whose state the plug-in's state reader refuses.
inline constexpr const char* refusedStateProblem =
    "not a Torvex preset, or a damaged one: the plug-in cannot read its settings";

// One file as readPresetFolder reads each.
PresetFileContents readPresetFile (const juce::File& file);

// Every entry named *.vstpreset in the folder, in any case (hidden ones, such as a save still being
// written, left out), sorted by name in the order a person sorts them. An absent folder is an empty one.
std::vector<PresetFileContents> readPresetFolder (const juce::File& folder);

// Why the folder's entries cannot be listed (it is a file, or may not be read), or empty when they
// can; a folder not there yet is an empty one.
juce::String presetFolderProblem (const juce::File& folder);

// A file name's bytes as text, each byte that starts no valid UTF-8 sequence (nor the shortest form
// of one) shown as U+FFFD. JUCE's strings assume valid UTF-8 (given other bytes, they misjudge their
// own length and write past their end), so no name reaches one unchecked.
juce::String nameAsText (const std::string& bytes);

// The file readPresetFolder lists for the preset of that name: <name>.vstpreset, or where there is
// none, the file of that name whose extension is in other letters' case (a file system that tells
// case apart can hold both). <name>.vstpreset when there is neither: a new preset's file.
juce::File presetFileNamed (const juce::File& folder, const juce::String& name);

// The factory preset of that name, or none.
const FactoryPreset* factoryPresetNamed (const juce::String& name);

// The defaults' name or a factory preset's, which a preset of the user's may carry only as a file
// copied by hand: such a name alone says the product's own preset.
bool isFactoryName (const juce::String& name);

// The file of that name in the folder, the name taken as it is: JUCE's getChildFile reads a name
// that starts with ~ as a home folder ("~x.vstpreset" as user x's), which a preset's name may.
juce::File presetFileIn (const juce::File& folder, const juce::String& fileName);

} // namespace torvex
