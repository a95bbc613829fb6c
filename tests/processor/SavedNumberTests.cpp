/*
 * Checks readSavedNumber against JUCE's own text-to-double conversion, bit for bit, so that a
 * saved text gives the same double through either. A hand-written table covers known edge cases
 * and a seeded generator adds 300,000 random texts; both go through the reader and through JUCE,
 * whose result is the expected value. Texts outside the range JUCE can read are kept apart with
 * expected values written by hand. A last test checks that the reader stays within the length of
 * the view it is given.
 */
#include "processor/SavedNumber.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace torvex::testing
{
namespace
{

// Bit for bit, so that -0.0 and 0.0 differ and NaN equals NaN.
bool sameBits (double a, double b)
{
    return std::memcmp (&a, &b, sizeof (double)) == 0;
}

// Supplies the expected value, so a text passed here must stay within the limits described at
// tableTexts. The byte count is passed along, so the length does not depend on a terminator.
double juceReads (const std::string& text)
{
    return juce::String::fromUTF8 (text.data(), static_cast<int> (text.size())).getDoubleValue();
}

std::string repeated (char c, size_t count)
{
    return std::string (count, c);
}

// Texts JUCE reads without overflowing: its exponent stays within an int and an integer part has
// fewer than 1,018 digits (past that JUCE spells the exponent with characters that are no digits).
std::vector<std::string> tableTexts()
{
    // No expected values are stored, so a new entry needs only its text. Many entries are
    // neighbours around one boundary: 2.4703282292062327e-324 and 2.4703282292062328e-324 lie on
    // either side of half the smallest subnormal. Others have digits far outside a double's range
    // that the exponent brings back, as 1 with 400 zeros and e-395 is just 1e5.
    std::vector<std::string> texts {
        "",
        " ",
        "0",
        "-0",
        "+0",
        "-0.0",
        "-.0",
        "0.",
        "-0.",
        ".",
        "-.",
        "+.",
        "-",
        "+",
        "--5",
        "+-5",
        "-+5",
        "5",
        "-5",
        "+5",
        ".5",
        "-.5",
        "5.",
        "5.e3",
        "12.5",
        "-3.5",
        "44.4",
        "0.1",
        "99.96",
        " \t\n\r\v\f12.5",
        "12.5 ",
        "12.5abc",
        "12.5.3",
        "1,5",
        "0x10",
        "00012.50",
        "-000.000",
        "0000.0001",
        "1e",
        "1e+",
        "1e-",
        "1E5",
        "1e+5",
        "1e-5",
        "1e5x",
        "1ex5",
        "1e 5",
        "1e0005",
        "1e-0005",
        "-0e5",
        "0e5",
        "0e-400",
        "-0e-400",
        "0e400",
        "-0e400",
        "e5",
        ".e5",
        "-.e5",
        "nan",
        "NaN",
        "-nan",
        "nAn(1)",
        "na",
        "n",
        "-n",
        "inf",
        "INF",
        "-inf",
        "+inf",
        "infinity",
        "-Infinity",
        "in",
        "i",
        "  -inf",
        "1e307",
        "1e308",
        "1e309",
        "1e310",
        "-1e309",
        "-1e310",
        "1.7976931348623157e308",
        "1.7976931348623158e308",
        "1.7976931348623159e308",
        "179769313486231570000e288",
        "0.1e310",
        "0.01e310",
        "1e-307",
        "1e-308",
        "1e-309",
        "1e-310",
        "-1e-310",
        "2.2250738585072014e-308",
        "2.2250738585072011e-308",
        "4.9406564584124654e-324",
        "2.4703282292062328e-324",
        "2.4703282292062327e-324",
        "-2.4703282292062327e-324",
        "5e-324",
        "1e-324",
        "3e-324",
        "123456789012345678e-340",
        "123456789012345678e-325",
        "0.000000000000000001e-290",
        "0.000000000000000001e-291",
        "0.0000000000000000000001",
        "0.00000000000000000123",
        "0.000000000000000123",
        "123456789012345678",
        "1234567890123456789",
        "12345678901234567891234",
        "99999999999999999999999",
        "9007199254740993",
        "9007199254740993.0000001",
        "0.30000000000000004441",
        "1.00000000000000011102230246251565404236316680908203125",
        "1.00000000000000011102230246251565404236316680908203124",
        "123456789.123456789123456789",
        "-123456789012345678901234567890.5e-10",
        "1" + repeated ('0', 300),
        "1" + repeated ('0', 326),
        "1" + repeated ('0', 327),
        "9" + repeated ('9', 326),
        "1" + repeated ('0', 400) + "e-395",
        "1" + repeated ('0', 1000) + "e-990",
        "1" + repeated ('0', 1000) + "e-1400",
        "0." + repeated ('0', 1000) + "1",
        "0." + repeated ('0', 17) + "5e-290",
        repeated ('0', 2000) + "42",
        "42." + repeated ('9', 2000),
        "1e-" + repeated ('0', 3000) + "5",
        "1e" + repeated ('0', 3000) + "308",
        "1e" + repeated ('0', 3000) + "310",
        repeated ('9', 5000) + "e-4700",
        "1" + repeated ('0', 5000) + "e-" + repeated ('0', 20) + "5001",
        "12.5\xc2\xa0",
        "\xe2\x82\xac"
        "5",
        "5\xe2\x82\xac",
        "\xe2\x80\x83"
        "5", // an em space is no whitespace to JUCE in the C locale either
    };

    return texts;
}

TEST (SavedNumber, ReadsEveryTableTextAsJuceDoes)
{
    for (const auto& text : tableTexts())
    {
        const auto ours = readSavedNumber (text);
        const auto juce = juceReads (text);
        // The message shows at most 60 bytes of the text plus its full size, because some entries
        // run to thousands of characters.
        EXPECT_TRUE (sameBits (ours, juce)) << "text \"" << text.substr (0, 60) << "\" (" << text.size()
                                            << " bytes): ours " << ours << ", JUCE " << juce;
    }
}

// Texts built from the pieces the reader tells apart, weighted towards its edges: many digits on
// either side of the point, leading zeros, exponents near the limits of a double.
class TextGenerator
{
public:
    // Assembles a text from left to right: whitespace, sign, then either a word or a number with
    // optional point, exponent and trailing character. Every part is drawn independently, so
    // incomplete forms such as a lone sign or point turn up as well.
    std::string next()
    {
        std::string text;

        if (chance (10))
            text += pick (" \t\n\v\f\r");

        if (chance (30))
            text += pick ("-+");

        // Half of the texts are words. The three picks can spell nan or inf in any mix of cases,
        // but more often give near misses such as "nxf", and one in four gets "inity" appended,
        // which makes both "infinity" and "naninity".
        if (chance (2))
        {
            text += chance (2) ? pick ("nN") : pick ("iI");
            text += pick ("aAnNfFxX");
            text += pick ("nNfFaA");
            return text + (chance (4) ? "inity" : "");
        }

        if (chance (4))
            text += std::string (static_cast<size_t> (upTo (25)), '0');

        // The count may be 0, so the integer part can be missing altogether, as in ".5".
        text += digits (upTo (chance (5) ? 60 : 20));

        if (chance (2))
        {
            text += '.';

            if (chance (4))
                text += std::string (static_cast<size_t> (upTo (25)), '0');

            text += digits (upTo (chance (5) ? 60 : 20));
        }

        if (chance (3))
        {
            text += pick ("eE");

            if (chance (2))
                text += pick ("-+");

            if (chance (6))
                text += std::string (static_cast<size_t> (upTo (6)), '0');

            // Mostly near where a double ends; never so long that JUCE's int would overflow.
            const auto exponent = chance (2) ? 280 + upTo (60) : upTo (chance (3) ? 9999 : 40);
            // One exponent in 20 is left without digits, giving endings such as "e" or "e-". The
            // others are at most 9999, and the zeros put before them do not change their value.
            text += chance (20) ? std::string() : std::to_string (exponent);
        }

        // The extra character may be a second point or exponent mark, which tests where reading
        // stops, or a 5, which can simply lengthen the number.
        if (chance (8))
            text += pick ("x.e-+ 5");

        return text;
    }

private:
    // True once in oneIn calls on average: chance (4) draws from 0 to 3 and tests for 0. oneIn
    // must be at least 1.
    bool chance (int oneIn) { return upTo (oneIn - 1) == 0; }

    // Both ends are included, and highest must not be negative.
    int upTo (int highest) { return std::uniform_int_distribution<int> (0, highest) (random); }

    // The string must not be empty, or upTo would be given -1.
    char pick (const char* characters) { return characters[upTo (static_cast<int> (std::strlen (characters)) - 1)]; }

    std::string digits (int count)
    {
        std::string text;

        for (int i = 0; i < count; ++i)
            text += static_cast<char> ('0' + upTo (9));

        return text;
    }

    // The fixed seed repeats the same draws on each run, so a mismatch can be reproduced. Adding
    // or removing a draw in next() changes the texts that follow.
    std::mt19937_64 random { 20240611 };
};

TEST (SavedNumber, ReadsGeneratedTextsAsJuceDoes)
{
    constexpr int textCount = 300000;
    TextGenerator generator;
    int mismatches = 0;

    for (int i = 0; i < textCount; ++i)
    {
        const auto text = generator.next();
        const auto ours = readSavedNumber (text);
        const auto juce = juceReads (text);

        // The count goes up only when the bits differ, since && skips it otherwise. All mismatches
        // are counted but just the first ten are printed.
        if (! sameBits (ours, juce) && ++mismatches <= 10)
            ADD_FAILURE() << "text \"" << text << "\": ours " << ours << ", JUCE " << juce;
    }

    EXPECT_EQ (mismatches, 0) << "of " << textCount << " generated texts";
    ::testing::Test::RecordProperty ("textsCompared", textCount);
}

// Texts on which JUCE's own reader overflows an int (the state fuzzer found the first one in a saved
// Air amount), and integer parts too long for JUCE to spell their exponent. These are never given
// to JUCE.
TEST (SavedNumber, TextsPastJucesIntegersReadAsInfinityOrZero)
{
    constexpr auto infinity = std::numeric_limits<double>::infinity();

    struct Case
    {
        std::string text;
        double expected;
    };

    // 2147483648 and -2147483649 are the first values past either end of a 32-bit int. A positive
    // exponent out there gives infinity even after a zero mantissa, a negative one gives zero, and
    // the text's sign is kept in both. The 1 with 1,100 zeros has no exponent but exceeds the
    // digit limit.
    const Case cases[] = {
        { "3333333333333333E33333333333333333350", infinity },
        { "-3333333333333333E33333333333333333350", -infinity },
        { "1e2147483648", infinity },
        { "1e-2147483649", 0.0 },
        { "-1e-2147483649", -0.0 },
        { "0e99999999999999999999", infinity },
        { "1e" + repeated ('9', 5000), infinity },
        { "-1e-" + repeated ('9', 5000), -0.0 },
        { "0.5e+" + repeated ('7', 40), infinity },
        { "1" + repeated ('0', 1100), infinity },
        { "-" + repeated ('7', 50000) + ".5", -infinity },
        { repeated ('9', 5000) + "e-99999999999999999999", 0.0 },
    };

    for (const auto& c : cases)
    {
        const auto read = readSavedNumber (c.text);
        // An ordinary comparison would accept 0.0 where -0.0 is expected.
        EXPECT_TRUE (sameBits (read, c.expected))
            << "text \"" << c.text.substr (0, 40) << "...\" (" << c.text.size() << " bytes): read " << read;
    }
}

TEST (SavedNumber, ReadsOnlyTheGivenBytes)
{
    // The views end inside a longer string: 4 bytes give "12.5" and 5 give "12.5e", whose bare
    // exponent mark is ignored. A reader running on to the 3 would return 12500.
    const std::string text = "12.5e3";
    EXPECT_EQ (readSavedNumber (std::string_view (text.data(), 4)), 12.5);
    EXPECT_EQ (readSavedNumber (std::string_view (text.data(), 5)), 12.5);
    EXPECT_EQ (readSavedNumber (std::string_view (text.data(), 0)), 0.0);
}

} // namespace
} // namespace torvex::testing
