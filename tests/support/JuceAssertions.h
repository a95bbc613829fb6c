#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <iostream>

namespace torvex::testing
{

// In a Debug build JUCE reports each of its assertions through its logger and carries on; while a
// test program's tests run, this logger makes each one a failure of the test that hit it. JUCE code
// in a module the test loads has a logger of its own and prints its assertions, which the suites'
// FAIL_REGULAR_EXPRESSION catches (tests/CMakeLists.txt), as it catches the leak detectors' report
// when the program ends.
class JuceAssertionsFail : public juce::Logger
{
public:
    JuceAssertionsFail() { juce::Logger::setCurrentLogger (this); }
    ~JuceAssertionsFail() override { juce::Logger::setCurrentLogger (nullptr); }

    // JUCE's VST 3 host asserts when a plug-in asks for a restart from a thread other than the
    // host's message thread, and copes with it. JUCE 7.0.5's own Linux client does just that until a
    // host attaches its run loop (with an editor): its messages run on a thread of its own. The
    // host side of the tests meets it whenever the module's latency or values change.
    static constexpr const char* toleratedHere[] = { "juce_VST3PluginFormat.cpp:3635" };

private:
    void logMessage (const juce::String& message) override
    {
        if (! message.startsWith ("JUCE Assertion failure in "))
        {
            std::cerr << message << std::endl;
            return;
        }

        for (const auto* tolerated : toleratedHere)
            if (message.endsWith (tolerated))
                return;

        ADD_FAILURE() << message;
    }
};

} // namespace torvex::testing
