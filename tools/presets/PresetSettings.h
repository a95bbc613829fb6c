#pragma once

#include "presets/Presets.h"

#include <string>
#include <vector>

// The factory presets as torvex-host's ID=VALUE arguments: what torvex-presets applies to a freshly
// loaded module and what the preset tests compare with. The plug-in itself never needs them.
namespace torvex
{

// The settings that turn a freshly loaded plug-in (every parameter at its default) into the preset,
// each value written as the host shows it.
inline std::vector<std::string> presetSettings (const FactoryPreset& preset)
{
    std::vector<std::string> settings;

    for (const auto& setting : settingsOf (preset))
    {
        const auto& spec = specOf (setting.parameter);
        settings.push_back (std::string (spec.id) + "=" + valueText (spec, setting.value));
    }

    return settings;
}

} // namespace torvex
