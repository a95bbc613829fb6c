#include "EditorCapture.h"
#include "HostTestSupport.h"

namespace torvex::host::test
{
namespace
{

// Opens the editor through the bundle's VST 3 view in a real window. Needs an X display; without
// one it fails, so a run that cannot show windows never reports this as passed.
class HostEditor : public HostedPlugin
{
};

TEST_F (HostEditor, OpensAtItsFixedSizeAndDraws)
{
    ASSERT_TRUE (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isNotEmpty())
        << "no X display: run the \"display\" tests under xvfb-run -a";

    EditorCapture capture;
    const auto result = captureEditor (instance(), 400, capture);
    ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();

    EXPECT_EQ (capture.width, 560);
    EXPECT_EQ (capture.height, 655);
    ASSERT_EQ (capture.image.getWidth(), 560);
    ASSERT_EQ (capture.image.getHeight(), 655);

    // The plug-in's own window drew into ours: the picture is not one flat colour.
    const auto corner = capture.image.getPixelAt (0, 0);
    int differing = 0;

    for (int y = 0; y < capture.image.getHeight(); y += 5)
        for (int x = 0; x < capture.image.getWidth(); x += 5)
            differing += capture.image.getPixelAt (x, y) != corner ? 1 : 0;

    EXPECT_GT (differing, 100);
}

} // namespace
} // namespace torvex::host::test
