#pragma once

#include "dsp/Choices.h"

#include <array>
#include <cstddef>
#include <cstdio>
#include <initializer_list>
#include <string>

namespace torvex
{

// The nine parameters in host order. The order is what hosts automate by, so it never changes.
enum class Parameter : size_t
{
    warmAmount,
    character,
    output,
    bypass,
    punchAmount,
    airAmount,
    denseAmount,
    mix,
    oversampling
};

inline constexpr size_t numParameters = 9;

enum class ParameterKind
{
    number,
    choice,
    onOff
};

// How the signal path reads a value; never given to the host as a label.
enum class ParameterUnit
{
    none,
    percent,
    decibels
};

// What a state saved before a parameter existed gives it.
enum class WhenMissing
{
    loadsDefault,
    loadsLegacyAmount, // the saved Warm Amount, the one Amount there was; legacyAmountDefault without it
    loadsOwnValue // the row's missingValue
};

// Stands in for every Amount a saved state lacks when it carries no Warm Amount either.
inline constexpr float legacyAmountDefault = 25.0f;

struct ChoiceTexts
{
    const char* const* texts = nullptr;
    size_t count = 0;
};

// One parameter as the host, the state, the presets, the editor and the tools know it. A number
// shows its value with decimalPlaces decimals and no unit, a choice its text, a switch "On" or
// "Off": the texts JUCE's parameter classes give by default.
struct ParameterSpec
{
    Parameter parameter;
    const char* id; // what states and torvex-host's ID=VALUE name it by; case-sensitive
    const char* name;
    ParameterKind kind;
    float start; // the range and the step in the parameter's own units (a choice's index)
    float end;
    float step;
    float defaultValue;
    ParameterUnit unit;
    int decimalPlaces;
    ChoiceTexts choices;
    WhenMissing whenMissing;
    float missingValue;
};

// The rows' shapes. Every number steps by 0.1 and shows one decimal; every skew is linear.
namespace rows
{
constexpr ParameterSpec
row (Parameter parameter, const char* id, const char* name, ParameterKind kind, float start, float end, float step)
{
    ParameterSpec spec {};
    spec.parameter = parameter;
    spec.id = id;
    spec.name = name;
    spec.kind = kind;
    spec.start = start;
    spec.end = end;
    spec.step = step;
    spec.unit = ParameterUnit::none;
    spec.whenMissing = WhenMissing::loadsDefault;
    return spec;
}

constexpr ParameterSpec number (Parameter parameter,
                                const char* id,
                                const char* name,
                                float start,
                                float end,
                                float defaultValue,
                                ParameterUnit unit)
{
    auto spec = row (parameter, id, name, ParameterKind::number, start, end, 0.1f);
    spec.defaultValue = defaultValue;
    spec.unit = unit;
    spec.decimalPlaces = 1;
    return spec;
}

constexpr ParameterSpec percent (Parameter parameter, const char* id, const char* name)
{
    return number (parameter, id, name, 0.0f, 100.0f, 50.0f, ParameterUnit::percent);
}

constexpr ParameterSpec amount (Parameter parameter, const char* id, const char* name)
{
    auto spec = percent (parameter, id, name);
    spec.whenMissing = WhenMissing::loadsLegacyAmount;
    return spec;
}

constexpr ParameterSpec loadingWhenMissing (ParameterSpec spec, float value)
{
    spec.whenMissing = WhenMissing::loadsOwnValue;
    spec.missingValue = value;
    return spec;
}

template <size_t count>
constexpr ParameterSpec
choice (Parameter parameter, const char* id, const char* name, const std::array<const char*, count>& texts, int index)
{
    auto spec = row (parameter, id, name, ParameterKind::choice, 0.0f, static_cast<float> (count - 1), 1.0f);
    spec.defaultValue = static_cast<float> (index);
    spec.choices = { texts.data(), count };
    return spec;
}

constexpr ParameterSpec onOff (Parameter parameter, const char* id, const char* name, bool on)
{
    auto spec = row (parameter, id, name, ParameterKind::onOff, 0.0f, 1.0f, 1.0f);
    spec.defaultValue = on ? 1.0f : 0.0f;
    return spec;
}
} // namespace rows

inline constexpr std::array<ParameterSpec, numParameters> parameterTable { {
    rows::amount (Parameter::warmAmount, "amount", "Warm Amount"),
    rows::choice (Parameter::character, "mode", "Character", characterChoiceNames, Warm),
    rows::number (Parameter::output, "output", "Output", -18.0f, 6.0f, 2.0f, ParameterUnit::decibels),
    rows::onOff (Parameter::bypass, "bypass", "Bypass", false),
    rows::amount (Parameter::punchAmount, "amountPunch", "Punch Amount"),
    rows::amount (Parameter::airAmount, "amountAir", "Air Amount"),
    rows::amount (Parameter::denseAmount, "amountDense", "Dense Amount"),
    // States from before Dry/Wet existed were fully wet.
    rows::loadingWhenMissing (rows::percent (Parameter::mix, "mix", "Dry/Wet"), 100.0f),
    rows::choice (Parameter::oversampling, "oversampling", "Oversampling", oversamplingChoiceNames, 1),
} };

constexpr size_t indexOf (Parameter parameter) noexcept
{
    return static_cast<size_t> (parameter);
}

constexpr const ParameterSpec& specOf (Parameter parameter) noexcept
{
    return parameterTable[indexOf (parameter)];
}

namespace detail
{
constexpr bool rowsFollowHostOrder()
{
    for (size_t i = 0; i < parameterTable.size(); ++i)
        if (indexOf (parameterTable[i].parameter) != i)
            return false;

    return true;
}
} // namespace detail

static_assert (detail::rowsFollowHostOrder(), "each row stands at its parameter's place in host order");

// The one place that ties a character to its own Amount parameter, indexed by Character.
inline constexpr std::array<Parameter, numCharacters> characterAmounts {
    Parameter::warmAmount, Parameter::punchAmount, Parameter::airAmount, Parameter::denseAmount
};

inline constexpr std::array<const char*, numCharacters> characterAmountIds { specOf (characterAmounts[Warm]).id,
                                                                             specOf (characterAmounts[Punch]).id,
                                                                             specOf (characterAmounts[Air]).id,
                                                                             specOf (characterAmounts[Dense]).id };

// The ids by name, for the code that hands one to JUCE (attachments, tests).
namespace ParameterIds
{
inline constexpr const char* amount = specOf (Parameter::warmAmount).id;
inline constexpr const char* mode = specOf (Parameter::character).id;
inline constexpr const char* output = specOf (Parameter::output).id;
inline constexpr const char* bypass = specOf (Parameter::bypass).id;
inline constexpr const char* amountPunch = specOf (Parameter::punchAmount).id;
inline constexpr const char* amountAir = specOf (Parameter::airAmount).id;
inline constexpr const char* amountDense = specOf (Parameter::denseAmount).id;
inline constexpr const char* mix = specOf (Parameter::mix).id;
inline constexpr const char* oversampling = specOf (Parameter::oversampling).id;
} // namespace ParameterIds

// The text a value shows in the host, in the parameter's own units; a choice's index or a switch's
// 0 or 1 is taken as it stands.
inline std::string valueText (const ParameterSpec& spec, float value)
{
    if (spec.kind == ParameterKind::choice)
        return spec.choices.texts[static_cast<size_t> (value)];

    if (spec.kind == ParameterKind::onOff)
        return value > 0.5f ? "On" : "Off";

    char text[32];
    std::snprintf (text, sizeof (text), "%.*f", spec.decimalPlaces, static_cast<double> (value));
    return text;
}

// The unit as the editor writes it after a value.
constexpr const char* unitSuffix (ParameterUnit unit) noexcept
{
    switch (unit)
    {
    case ParameterUnit::percent:
        return " %";
    case ParameterUnit::decibels:
        return " dB";
    case ParameterUnit::none:
        break;
    }

    return "";
}

// Every parameter's value in its own units (percent, dB, choice index, 0 or 1): a preset, or one of
// the two comparison slots.
class ParameterValues
{
public:
    constexpr float& operator[] (Parameter parameter) noexcept { return values[indexOf (parameter)]; }
    constexpr float operator[] (Parameter parameter) const noexcept { return values[indexOf (parameter)]; }

    bool operator== (const ParameterValues& other) const noexcept { return values == other.values; }
    bool operator!= (const ParameterValues& other) const noexcept { return values != other.values; }

private:
    std::array<float, numParameters> values {};
};

constexpr ParameterValues defaultParameterValues() noexcept
{
    ParameterValues values;

    for (const auto& spec : parameterTable)
        values[spec.parameter] = spec.defaultValue;

    return values;
}

// One parameter at one value, as a preset sets it.
struct ParameterSetting
{
    Parameter parameter;
    float value;
};

// The defaults with the given parameters set, any range of ParameterSetting.
template <typename Settings>
constexpr ParameterValues defaultValuesWith (const Settings& settings) noexcept
{
    auto values = defaultParameterValues();

    for (const auto& setting : settings)
        values[setting.parameter] = setting.value;

    return values;
}

constexpr ParameterValues defaultValuesWith (std::initializer_list<ParameterSetting> settings) noexcept
{
    return defaultValuesWith<std::initializer_list<ParameterSetting>> (settings);
}

} // namespace torvex
