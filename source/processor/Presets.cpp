/*
 * Turns a factory preset into "id=value" texts, with choices written as their display text and
 * numbers to one decimal: "Warm Drum Bus" starts with "mode=Warm" and "amount=60.0".
 */
#include "Presets.h"

#include <cstdio>

namespace torvex
{

namespace
{
// One decimal, as the parameters step (0.1 % and 0.1 dB).
std::string oneDecimal (float value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.1f", static_cast<double> (value));
    return text;
}
} // namespace

std::vector<std::string> presetSettings (const FactoryPreset& preset)
{
    const auto character = static_cast<size_t> (preset.character);

    // Only the preset's own character gets an amount entry; the other three amounts and bypass are
    // not listed.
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
