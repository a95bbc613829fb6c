#include "support/JuceAssertions.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Processor and editor tests need JUCE's message manager, as a host provides it.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const torvex::testing::JuceAssertionsFail assertionsFail;
    return RUN_ALL_TESTS();
}
