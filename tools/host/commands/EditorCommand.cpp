#include "BundleFactory.h"
#include "Command.h"
#include "EditorCapture.h"
#include "files/FileWrites.h"

#include <sstream>

namespace torvex::host::cli
{

Outcome runEditor (const Invocation& invocation)
{
    const auto bundle = invocation.file (0);
    const auto pngFile = invocation.file (1);
    check (checkBundle (bundle));

    if (pngFile.isDirectory())
        throw Failure { "output is a folder: " + pngFile.getFullPathName() };

    const auto seconds =
        numberOption (invocation,
                      "--seconds",
                      1.0,
                      { 0.1, 600.0, true, NumberForm::decimal, "--seconds expects a number from 0.1 to 600" });

    // The host's content scale, as a DAW on a scaled desktop passes it to the view.
    const auto scale = static_cast<float> (numberOption (
        invocation, "--scale", 1.0, { 0.5, 4.0, true, NumberForm::decimal, "--scale expects a number from 0.5 to 4" }));

    auto plugin = loadConfigured (bundle, invocation);
    const auto runMs = juce::roundToInt (seconds * 1000.0);
    const auto closed = invocation.has ("--closed");
    const auto emptyWindow = invocation.has ("--empty-window");

    if (closed && emptyWindow)
        throw UsageError { "--closed and --empty-window exclude each other" };

    // The CPU benchmark's baselines: the same audio for the same time, no editor, no screenshot;
    // with --empty-window, the host's own window stays up with nothing in it. They report in text only.
    if (closed || emptyWindow)
    {
        check (runWithEditorClosed (*plugin.instance, runMs, emptyWindow, scale));
        std::ostringstream text;
        text << "audio ran " << seconds << " s with the editor closed"
             << (emptyWindow ? " and the host's window empty\n" : "\n");
        return { {}, text.str() };
    }

    EditorCapture capture;
    check (captureEditor (*plugin.instance, runMs, capture, scale));

    juce::MemoryOutputStream png;
    juce::PNGImageFormat format;

    if (! format.writeImageToStream (capture.image, png))
        throw Failure { "cannot encode the screenshot as PNG" };

    check (writeFileAtomically (pngFile, png.getMemoryBlock()));

    std::ostringstream text;
    text << "editor " << capture.width << " x " << capture.height << ", screenshot saved to "
         << pngFile.getFullPathName() << "\n";

    return { jsonObject ({ { "width", capture.width },
                           { "height", capture.height },
                           { "screenshot", pngFile.getFullPathName() } }),
             text.str() };
}

} // namespace torvex::host::cli
