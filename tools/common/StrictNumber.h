#pragma once

#include <string_view>

namespace torvex
{

enum class NumberForm
{
    decimal, // "12", "-0.5", "+.5", "3."
    whole // digits only, with an optional sign
};

// The one reader of numbers for the project's command-line programs: torvex-host's options and
// parameter values, torvex-scan-host's options. An optional sign and digits with at most one
// decimal point, nothing before or after: "1.2.3", "1e3", "0x10", "nan", "inf", "-", "" and " 2"
// are not numbers here, so none can be half-read as another value. Digits beyond the range of a
// double read as infinity, which every caller's range refuses. No JUCE, since the scan host is
// built without it.
bool parseStrictNumber (std::string_view text, double& value, NumberForm form = NumberForm::decimal);

} // namespace torvex
