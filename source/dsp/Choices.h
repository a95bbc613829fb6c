#pragma once

#include <array>
#include <cstddef>

// The two choices a listener makes of the sound, the character and the oversampling, each defined
// once: the parameters, the texts, the paths and the kernels all read them from here.

namespace torvex
{

// The four characters, equal to the index of the "mode" choice. Every per-character array uses
// this order.
enum Character : int
{
    Warm = 0,
    Punch = 1,
    Air = 2,
    Dense = 3
};

constexpr int numCharacters = 4;

// As the "mode" choice lists them.
inline constexpr std::array<const char*, numCharacters> characterChoiceNames { "Warm", "Punch", "Air", "Dense" };

// One value of the "oversampling" choice: the text it is listed by and the 2x stages of its path.
struct OversamplingChoice
{
    const char* name;
    int stages;
};

// In the order of the "oversampling" choice, which is the order hosts automate by. Each choice is
// one path of the signal path, so this is also how many paths there are.
inline constexpr std::array<OversamplingChoice, 4> oversamplingChoices { {
    { "Off", 0 },
    { "4x", 2 },
    { "8x", 3 },
    { "16x", 4 },
} };

inline constexpr size_t numOversamplingChoices = oversamplingChoices.size();

// The choices' texts alone, as a choice parameter lists them.
inline constexpr std::array<const char*, numOversamplingChoices> oversamplingChoiceNames = []
{
    std::array<const char*, numOversamplingChoices> names {};

    for (size_t k = 0; k < numOversamplingChoices; ++k)
        names[k] = oversamplingChoices[k].name;

    return names;
}();

inline constexpr int oversamplingFactor (size_t choice) noexcept
{
    return 1 << oversamplingChoices[choice].stages;
}

} // namespace torvex
