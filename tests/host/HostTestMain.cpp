#include "../support/JuceAssertions.h"
#include "EditorCapture.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

// The host tests run as a DAW would: X set up for hosting first, then JUCE's message manager.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    torvex::host::initialiseHostProcess();
    juce::ScopedJuceInitialiser_GUI juce;
    const torvex::testing::JuceAssertionsFail assertionsFail;
    return RUN_ALL_TESTS();
}
