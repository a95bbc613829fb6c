#pragma once

#include "presets/Presets.h"

#include <cstdio>
#include <string>
#include <vector>

// The factory presets as torvex-host's ID=VALUE arguments: what torvex-presets applies to a freshly
// loaded module and what the preset tests compare with. The plug-in itself never needs them.
namespace torvex
{

// One decimal, as the parameters step (0.1 % and 0.1 dB).
inline std::string oneDecimal (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.1f", static_cast<double> (value));
    return text;
}

// The settings that turn a freshly loaded plug-in (every parameter at its default) into the preset.
inline std::vector<std::string> presetSettings (const FactoryPreset& preset)
{
    const auto character = static_cast<size_t> (preset.character);

    return {
        std::string (ParameterIds::mode) + "=" + characterChoiceTexts[character],
        std::string (characterAmountIds[character]) + "=" + oneDecimal (preset.amountPercent),
        std::string (ParameterIds::mix) + "=" + oneDecimal (preset.mixPercent),
        std::string (ParameterIds::output) + "=" + oneDecimal (preset.outputDb),
        std::string (ParameterIds::oversampling) + "=" +
            oversamplingChoiceTexts[static_cast<size_t> (preset.oversampling)],
    };
}

} // namespace torvex
