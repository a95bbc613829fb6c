#include "EditorTestSupport.h"

#include "editor/EditorSettings.h"

namespace torvex::testing
{
namespace
{

// Records what a component asks to have repainted (its own repaints and its children's, in its
// coordinates), the way a window's peer collects dirty areas before it paints them.
class DirtyAreaRecorder : public juce::CachedComponentImage
{
public:
    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        wholeInvalidated = true;
        return true;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }
    void releaseResources() override {}

    juce::RectangleList<int> areas;
    bool wholeInvalidated = false;
};

// The editor inside a parent, as JUCE's VST 3 client holds it, scaled by the parent's transform.
// The parent's dirty areas are painted into one persistent picture, area by area with the clip set
// to each, exactly as a window's peer does; a fresh full paint of the same state must give the
// same pixels, or a tick changed something without repainting it.
class EditorRepaints : public EditorFixture
{
protected:
    void openAt (int sizePercent)
    {
        ASSERT_TRUE (EditorSettings().setSizePercent (sizePercent));
        openEditor();
        holder.addAndMakeVisible (*editor);
        holder.setBounds (editor->getBoundsInParent());
        holder.setVisible (true);
        picture = fullPaint();
        recorder = new DirtyAreaRecorder();
        holder.setCachedComponentImage (recorder);
        recorder->wholeInvalidated = false; // installing it repaints the holder once
    }

    void TearDown() override
    {
        holder.setCachedComponentImage (nullptr);
        holder.removeAllChildren();
        EditorFixture::TearDown();
    }

    juce::Image fullPaint()
    {
        juce::Image image (juce::Image::ARGB, holder.getWidth(), holder.getHeight(), true);
        juce::Graphics g (image);
        holder.paintEntireComponent (g, true);
        return image;
    }

    // One timer tick with the given peaks published by the audio thread, then the repaints.
    void tick (float inputPeak, float outputPeak, float gainReductionDb)
    {
        processor.inputMeter = inputPeak;
        processor.outputMeter = outputPeak;
        processor.gainReductionMeter = gainReductionDb;
        editor->updateDisplayedState();
        paintDirtyAreas();
    }

    void paintDirtyAreas()
    {
        ASSERT_FALSE (recorder->wholeInvalidated) << "something repainted the whole window";

        for (const auto& area : recorder->areas)
        {
            juce::Graphics g (picture);
            g.reduceClipRegion (area);
            holder.paintEntireComponent (g, true);
        }

        paintedArea += areaOf (recorder->areas);
        recorder->areas.clear();
    }

    static juce::int64 areaOf (const juce::RectangleList<int>& areas)
    {
        juce::int64 total = 0;
        juce::RectangleList<int> merged (areas);
        merged.consolidate();

        for (const auto& r : merged)
            total += static_cast<juce::int64> (r.getWidth()) * r.getHeight();

        return total;
    }

    juce::Component holder;
    DirtyAreaRecorder* recorder = nullptr; // owned by holder
    juce::Image picture;
    juce::int64 paintedArea = 0;
};

TEST_F (EditorRepaints, PartialRepaintsLeaveTheSamePixelsAsAFullRepaint)
{
    for (auto sizePercent : { 100, 75, 125, 200 })
    {
        SCOPED_TRACE (juce::String (sizePercent) + " %");
        openAt (sizePercent);

        // Peaks, an over, silence while the readings fall, a change of character and Amount
        // from the host, and gain reduction coming and going.
        tick (0.5f, 0.7f, 3.0f);
        tick (1.5f, 0.2f, 6.0f);

        // Music-like readings that move a little on every tick: the bars' tops by a pixel or less,
        // the readings by a digit or two, the over coming and going.
        // Checked after each tick: a later repaint of the whole bar would hide what one left stale.
        for (int i = 0; i < 24; ++i)
        {
            tick (0.5f + 0.004f * static_cast<float> (i % 5),
                  i % 9 == 4 ? 1.02f : 0.3f - 0.002f * static_cast<float> (i % 4),
                  3.0f + 0.3f * static_cast<float> (i % 6));
            ASSERT_EQ (countDifferingPixels (picture, fullPaint(), picture.getBounds()), 0) << "tick " << i;
        }

        for (int i = 0; i < 40; ++i)
            tick (0.0f, i % 7 == 0 ? 0.3f : 0.0f, 0.0f);

        setParameter (processor, ParameterIds::mode, 2.0f);
        setParameter (processor, ParameterIds::amountAir, 73.0f);
        setParameter (processor, ParameterIds::amount, 12.0f);
        pumpMessagesFor (50); // the knob's attachment moves it on the message thread
        paintDirtyAreas();

        for (int i = 0; i < 80; ++i)
            tick (i < 10 ? 0.02f : 0.0f, 0.0f, i == 5 ? 9.0f : 0.0f);

        pumpMessagesFor (50);
        paintDirtyAreas();

        const auto full = fullPaint();
        ASSERT_EQ (picture.getBounds(), full.getBounds());
        EXPECT_EQ (countDifferingPixels (picture, full, full.getBounds()), 0);

        holder.setCachedComponentImage (nullptr);
        holder.removeAllChildren();
        editor.reset();
        paintedArea = 0;
    }
}

TEST_F (EditorRepaints, AnIdleEditorRepaintsNothingAndAMovingMeterOnlyItsOwnArea)
{
    openAt (100);

    // Nothing published, nothing changing: once the first tick has shown the empty readings, the
    // ticks ask for no repaint at all.
    tick (0.0f, 0.0f, 0.0f);
    paintedArea = 0;

    for (int i = 0; i < 60; ++i)
        tick (0.0f, 0.0f, 0.0f);

    EXPECT_EQ (paintedArea, 0);

    // Only the IN meter moves: its bar and its reading are repainted, not even the rest of its
    // 68 x 198 strip (the caption between them never changes).
    tick (0.5f, 0.0f, 0.0f);
    EXPECT_GT (paintedArea, 0);
    EXPECT_LT (paintedArea * 4, 68 * 198) << "a meter tick repainted more than its bar and its reading";

    // Decaying back to silence stops repainting once the reading shows -inf.
    for (int i = 0; i < 70; ++i)
        tick (0.0f, 0.0f, 0.0f);

    paintedArea = 0;

    for (int i = 0; i < 30; ++i)
        tick (0.0f, 0.0f, 0.0f);

    EXPECT_EQ (paintedArea, 0);
}

} // namespace
} // namespace torvex::testing
