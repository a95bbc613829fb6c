#include "StrictNumber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>

namespace
{

using torvex::NumberForm;
using torvex::parseStrictNumber;

// Plain decimal notation in every form a person writes it, read exactly: strtod rounds each text
// to the nearest double, as the compiler does the literal beside it.
TEST (StrictNumber, ReadsPlainDecimalsExactly)
{
    const struct
    {
        const char* text;
        double value;
    } cases[] {
        { "12", 12.0 },   { "-0.5", -0.5 },
        { "+2", 2.0 },    { ".5", 0.5 },
        { "3.", 3.0 },    { "+.25", 0.25 },
        { "001", 1.0 },   { "0.1", 0.1 },
        { "-4.5", -4.5 }, { "65536", 65536.0 },
        { "0", 0.0 },     { "-0", -0.0 },
        { "0.000", 0.0 }, { "123456789012345678", 123456789012345678.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        double value = 99.0;
        ASSERT_TRUE (parseStrictNumber (c.text, value));
        EXPECT_EQ (value, c.value);
        EXPECT_EQ (std::signbit (value), std::signbit (c.value));
    }
}

// Whatever strtod, stod or a prefix reader would take as some other number, or as a number at
// all, is refused in both forms.
TEST (StrictNumber, RefusesAnythingButPlainDecimalNotation)
{
    const char* const refused[] {
        "",   "1.2.3", "2..", "1e3", "1e0", "1E3", "-",     "+",        ".",    "-.",
        "+.", "--5",   "+-5", "nan", "NaN", "inf", "-inf",  "infinity", "0x10", "0X1p3",
        "2x", "2 ",    " 2",  "\t2", "2\n", "1,5", "1_000", "--json",   "5%",
    };

    for (const auto form : { NumberForm::decimal, NumberForm::whole })
        for (const auto* text : refused)
        {
            SCOPED_TRACE (std::string ("\"") + text + "\"" + (form == NumberForm::whole ? " (whole)" : ""));
            double value = 0.0;
            EXPECT_FALSE (parseStrictNumber (text, value, form));
        }
}

// The whole form, for block sizes and counts: digits and a sign only.
TEST (StrictNumber, WholeFormTakesNoDecimalPoint)
{
    for (const auto* fraction : { "1.0", "64.", ".5", "-2.5" })
    {
        SCOPED_TRACE (fraction);
        double value = 0.0;
        EXPECT_FALSE (parseStrictNumber (fraction, value, NumberForm::whole));
        EXPECT_TRUE (parseStrictNumber (fraction, value, NumberForm::decimal));
    }

    for (const auto& [text, expected] : { std::pair { "512", 512.0 }, { "+7", 7.0 }, { "-3", -3.0 } })
    {
        SCOPED_TRACE (text);
        double value = 0.0;
        ASSERT_TRUE (parseStrictNumber (text, value, NumberForm::whole));
        EXPECT_EQ (value, expected);
    }
}

// A view ends where its length says, not at a null character: the digits after its end are not
// read, and a null character inside it is refused like any other character.
TEST (StrictNumber, ReadsAViewToItsLengthOnly)
{
    const std::string_view digits = "1234";
    double value = 0.0;
    ASSERT_TRUE (parseStrictNumber (digits.substr (0, 2), value));
    EXPECT_EQ (value, 12.0);

    EXPECT_FALSE (parseStrictNumber (std::string_view ("2\0"
                                                       "5",
                                                       3),
                                     value));
}

} // namespace
