#pragma once

#include <string_view>

namespace torvex
{

// Reads a number from a saved state's text exactly as JUCE's String::getDoubleValue() does on Linux
// and macOS (bit for bit, signed zeros, "nan" and "inf" included), without JUCE's overflow on
// exponents and digit strings too long for an int: those read as infinity or zero. Only ASCII
// whitespace is skipped, and the conversion does not depend on the C locale, so every platform's
// module reads a state the same way.
double readSavedNumber (std::string_view text) noexcept;

} // namespace torvex
