#pragma once

namespace torvex
{

// Thins a window's refresh callbacks down to the editor's ticks. JUCE's window on Linux calls back
// at the screen's refresh rate (60 to 144 times a second, or 100 where the display reports none); a
// tick is due once its time has come, give or take part of a refresh period, so that at 60 Hz every
// second refresh ticks, evenly. Ticks keep their average rate; after a stall (the message thread
// busy elsewhere) the next tick comes at once, without a burst to make up for the ones missed.
class RefreshPacer
{
public:
    explicit RefreshPacer (double ticksPerSecond) noexcept
        : periodMs (1000.0 / ticksPerSecond)
    {
    }

    bool tickDue (double nowMs) noexcept
    {
        if (nowMs < nextTickMs - earlyMs)
            return false;

        nextTickMs = nowMs - nextTickMs > periodMs ? nowMs + periodMs : nextTickMs + periodMs;
        return true;
    }

private:
    // Below half a refresh period up to 100 Hz, so a tick is never taken a whole refresh early.
    static constexpr double earlyMs = 4.0;

    double periodMs;
    double nextTickMs = 0.0;
};

} // namespace torvex
