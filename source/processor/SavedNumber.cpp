#include "SavedNumber.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <limits>

namespace torvex
{

namespace
{
// Seventeen digits hold any double; JUCE keeps one more for rounding and drops the rest.
constexpr int maxSignificantDigits = 18;

// With at most 18 significant digits, a decimal exponent below this is zero and above it infinite.
constexpr std::int64_t lowestExponent = std::numeric_limits<double>::min_exponent10 - 1;
constexpr std::int64_t highestExponent = std::numeric_limits<double>::max_exponent10 + 1;

// Exponents stop counting here: far past both limits, yet nowhere near overflowing, and no text
// that fits in memory has enough digits for the saturation to change which side of a limit it lands.
constexpr std::int64_t exponentCeiling = 1'000'000'000'000'000;

constexpr auto infinity = std::numeric_limits<double>::infinity();

bool isWhitespace (char c) noexcept
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool isDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isLetter (char c, char lowerCase) noexcept
{
    return c == lowerCase || c == lowerCase - ('a' - 'A');
}
} // namespace

double readSavedNumber (std::string_view text) noexcept
{
    // JUCE's text ends at its terminating null, which is what reading past the view's end gives.
    const auto at = [text] (size_t index) { return index < text.size() ? text[index] : '\0'; };
    size_t index = 0;

    while (isWhitespace (at (index)))
        ++index;

    // The digits, point and exponent handed to the conversion: a sign, 18 digits, a point and
    // "e-308" at most.
    std::array<char, 32> buffer {};
    size_t length = 0;
    const auto negative = at (index) == '-';

    if (negative)
        buffer[length++] = '-';

    if (negative || at (index) == '+')
        ++index;

    if (isLetter (at (index), 'n'))
        return isLetter (at (index + 1), 'a') && isLetter (at (index + 2), 'n')
                   ? std::numeric_limits<double>::quiet_NaN()
                   : 0.0;

    if (isLetter (at (index), 'i'))
        return isLetter (at (index + 1), 'n') && isLetter (at (index + 2), 'f') ? (negative ? -infinity : infinity)
                                                                                : 0.0;

    const auto signedInfinity = negative ? -infinity : infinity;
    const auto signedZero = negative ? -0.0 : 0.0;
    auto significantDigits = 0;
    std::int64_t extraExponent = 0; // integer digits beyond the 18 kept
    auto pointFound = false;
    auto leadingZeros = false;

    for (;; ++index)
    {
        const auto c = at (index);

        if (isDigit (c))
        {
            if (significantDigits >= maxSignificantDigits)
            {
                if (! pointFound)
                    extraExponent = std::min (exponentCeiling, extraExponent + 1);
            }
            else if (! pointFound && significantDigits == 0 && c == '0')
            {
                leadingZeros = true;
            }
            else
            {
                buffer[length++] = c;
                ++significantDigits;
            }
        }
        else if (! pointFound && c == '.')
        {
            buffer[length++] = '.';
            pointFound = true;
        }
        else
        {
            break;
        }
    }

    if (! leadingZeros && significantDigits == 0)
        return 0.0;

    auto exponent = extraExponent;
    const auto hasExponent = at (index) == 'e' || at (index) == 'E';

    if (hasExponent)
    {
        ++index;
        const auto exponentNegative = at (index) == '-';

        if (exponentNegative || at (index) == '+')
            ++index;

        // An 'e' without digits counts as an exponent of zero.
        std::int64_t digits = 0;

        for (; isDigit (at (index)); ++index)
            digits = std::min (exponentCeiling, digits * 10 + (at (index) - '0'));

        exponent += exponentNegative ? -digits : digits;

        if (exponent < lowestExponent)
            return signedZero;
    }

    // Also an integer part of more than 327 digits. JUCE reads the same up to 1,017 digits; past that
    // it spells the exponent with characters that are no digits and reads the 18 digits alone.
    if (exponent > highestExponent)
        return signedInfinity;

    if (hasExponent || exponent > 0)
    {
        buffer[length++] = 'e';

        if (exponent < 0)
            buffer[length++] = '-';

        const auto magnitude = static_cast<int> (exponent < 0 ? -exponent : exponent);
        buffer[length++] = static_cast<char> ('0' + magnitude / 100);
        buffer[length++] = static_cast<char> ('0' + magnitude / 10 % 10);
        buffer[length++] = static_cast<char> ('0' + magnitude % 10);
    }

    // from_chars rounds correctly, as strtod does, and reads no locale. The buffer can hold a sign
    // and a point without any digit ("-0" leaves "-"), which strtod converts to +0.
    auto value = 0.0;
    const auto result = std::from_chars (buffer.data(), buffer.data() + length, value);

    if (result.ec == std::errc::result_out_of_range)
        return exponent > 0 ? signedInfinity : signedZero;

    if (result.ec != std::errc())
        return 0.0;

    return value;
}

} // namespace torvex
