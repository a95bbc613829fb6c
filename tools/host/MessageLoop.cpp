#include "MessageLoop.h"

#include <juce_events/juce_events.h>

namespace torvex::host
{

void dispatchMessagesFor (int milliseconds)
{
    const auto endMs = juce::Time::currentTimeMillis() + milliseconds;

    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::currentTimeMillis() < endMs);
}

} // namespace torvex::host
