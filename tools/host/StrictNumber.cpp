#include "HostCore.h"

#include <cstdlib>

namespace torvex::host
{

bool parseStrictNumber (const juce::String& text, double& value, NumberForm form)
{
    auto* c = text.toRawUTF8();

    if (*c == '+' || *c == '-')
        ++c;

    int digits = 0;

    for (; *c >= '0' && *c <= '9'; ++c)
        ++digits;

    if (*c == '.' && form == NumberForm::decimal)
        for (++c; *c >= '0' && *c <= '9'; ++c)
            ++digits;

    if (digits == 0 || *c != 0)
        return false;

    // The text is plain decimal notation, which strtod reads exactly as written (the C locale's
    // decimal point: the tool never sets a locale).
    value = std::strtod (text.toRawUTF8(), nullptr);
    return true;
}

} // namespace torvex::host
