#pragma once

namespace juce
{
// JUCE's event loop step on Linux and Windows: dispatches one message or window event, waiting for
// one unless asked to return when none is pending. JUCE's own plug-in clients declare it the same
// way.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce
