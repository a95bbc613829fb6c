#pragma once

// Included once by each fuzz target: a host's message manager, which the parameter tree's timer
// and listeners expect.

#include <juce_events/juce_events.h>

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // Never destroyed: JUCE's shutdown list is a static that may already be gone at exit.
    static auto* juce = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused (juce);
    return 0;
}
