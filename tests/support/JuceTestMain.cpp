#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// Processor and editor tests need JUCE's message manager, as a host provides it.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
