#include "MessageLoop.h"
#include "HostCore.h"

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
