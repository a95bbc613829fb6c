#pragma once

namespace juce
{
// JUCE's event loop step on Linux and Windows: dispatches one message or window event, waiting for
// one unless asked to return when none is pending. JUCE's own plug-in clients declare it the same
// way.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace torvex::host
{

// Dispatches the host's messages and window events for the given time, sleeping a millisecond
// whenever none is waiting, as JUCE's runDispatchLoopUntil does. JUCE compiles that only with
// modal loops permitted, and the project's JUCE is built as the plug-in's, without them.
void dispatchMessagesFor (int milliseconds);

} // namespace torvex::host
