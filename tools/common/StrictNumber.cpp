#include "StrictNumber.h"

#include <cstdlib>
#include <string>

namespace torvex
{

bool parseStrictNumber (std::string_view text, double& value, NumberForm form)
{
    const auto isDigit = [] (char c) { return c >= '0' && c <= '9'; };
    std::size_t i = 0;

    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;

    int digits = 0;

    for (; i < text.size() && isDigit (text[i]); ++i)
        ++digits;

    if (i < text.size() && text[i] == '.' && form == NumberForm::decimal)
        for (++i; i < text.size() && isDigit (text[i]); ++i)
            ++digits;

    if (digits == 0 || i != text.size())
        return false;

    // The text is plain decimal notation, which strtod reads exactly as written (the C locale's
    // decimal point: neither program sets a locale). A view need not end in a null character.
    value = std::strtod (std::string (text).c_str(), nullptr);
    return true;
}

} // namespace torvex
