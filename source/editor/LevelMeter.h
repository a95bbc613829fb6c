#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace torvex
{

// One of the editor's level meters: a bar over its track, its caption and its reading in dBFS. It
// takes up the peaks the audio thread publishes, lets its reading fall back between them and
// repaints only what moved. Clicks go through to the editor, whose background it stands on.
class LevelMeter : public juce::Component
{
public:
    explicit LevelMeter (const juce::String& caption);

    // The meter's bounds for a bar whose top left corner is at barTopLeft: the bar, the caption and
    // the reading below it, a pixel more on every side.
    static juce::Rectangle<int> boundsForBarAt (juce::Point<int> barTopLeft) noexcept;

    // One tick: the peak published since the last one (linear), then the repaints it calls for.
    void takePeak (float publishedPeak);

    void paint (juce::Graphics& g) override;

    // A read-only level for a screen reader: the reading in dBFS.
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

private:
    juce::String caption;
    float level = 0.0f; // the reading, a linear peak

    // What was painted last, so a tick repaints only what moved; a negative fill before the first.
    float shownFill = -1.0f;
    bool shownOver = false;
    juce::String shownText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeter)
};

} // namespace torvex
