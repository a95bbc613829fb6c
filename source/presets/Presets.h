#pragma once

#include "processor/ParameterTable.h"

#include <array>

namespace torvex
{

// A factory preset: one character at one setting, with the rest of the parameters at their
// defaults. The build turns each into a .vstpreset and an LV2 preset through the built module.
struct FactoryPreset
{
    const char* name; // what a host lists and the preset's file name: plain ASCII, named by use
    const char* use; // one sentence for an LV2 host's preset description
    Character character;
    float amountPercent; // the character's own Amount
    float mixPercent;
    float outputDb;
    int oversampling; // the Oversampling choice's index
};

// Three starting points per character. Outputs are set so that a drum loop peaking at -6 dBFS
// stays below full scale through every preset.
inline constexpr std::array<FactoryPreset, 12> factoryPresets { {
    { "Warm Drum Bus", "Rounds and thickens a drum bus.", Warm, 60.0f, 100.0f, 0.0f, 1 },
    { "Warm Vocal", "Gentle colour and level control for a lead vocal.", Warm, 35.0f, 80.0f, 0.0f, 1 },
    { "Warm Tape Master", "A light tape-like glow over a whole mix.", Warm, 40.0f, 100.0f, 0.0f, 2 },
    { "Punch Kick and Snare", "Sharper transients on close drum mics.", Punch, 90.0f, 100.0f, -1.0f, 1 },
    { "Punch Parallel Drums", "Full Punch blended under the dry drums.", Punch, 100.0f, 45.0f, 0.0f, 1 },
    { "Punch Bass", "Even, forward bass with a clear attack.", Punch, 55.0f, 100.0f, 0.0f, 2 },
    { "Air Vocal Presence", "Opens up the top of a vocal.", Air, 55.0f, 100.0f, 0.0f, 2 },
    { "Air Overheads", "Sheen on overheads and cymbals.", Air, 70.0f, 70.0f, -0.5f, 1 },
    { "Air Master Sheen", "A subtle lift of a mix's top end.", Air, 50.0f, 100.0f, -1.0f, 3 },
    { "Dense Drum Crush", "Heavy compression and drive for room or break drums.", Dense, 85.0f, 100.0f, -4.0f, 1 },
    { "Dense Parallel Glue", "Full Dense mixed in low for glue.", Dense, 100.0f, 35.0f, -1.0f, 1 },
    { "Dense Bass Weight", "Dense, saturated weight under a bass.", Dense, 50.0f, 100.0f, -2.0f, 2 },
} };

// The parameters a factory preset sets, in the order torvex-presets applies them.
constexpr std::array<ParameterSetting, 5> settingsOf (const FactoryPreset& preset) noexcept
{
    return { { { Parameter::character, static_cast<float> (preset.character) },
               { characterAmounts[static_cast<size_t> (preset.character)], preset.amountPercent },
               { Parameter::mix, preset.mixPercent },
               { Parameter::output, preset.outputDb },
               { Parameter::oversampling, static_cast<float> (preset.oversampling) } } };
}

constexpr ParameterValues presetValues (const FactoryPreset& preset) noexcept
{
    return defaultValuesWith (settingsOf (preset));
}

} // namespace torvex
