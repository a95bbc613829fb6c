#include "Command.h"
#include "DemoSignal.h"

#include <sstream>

namespace torvex::host::cli
{

Outcome runDemo (const Invocation& invocation)
{
    constexpr double sampleRate = 48000.0;
    // The minimum is excluded, so a length of 0 is a usage error while 600 is accepted.
    const auto seconds =
        numberOption (invocation,
                      "--seconds",
                      20.0,
                      { 0.0, 600.0, false, NumberForm::decimal, "--seconds expects a number above 0 and at most 600" });
    const auto format = formatOption (invocation).value_or (SampleFormat::float32);
    const auto outputFile = invocation.file (0);

    if (outputFile.isDirectory())
        throw Failure { "output is a folder: " + outputFile.getFullPathName() };

    const auto audio = makeDemoSignal (sampleRate, seconds);
    check (writeWav (outputFile, audio, sampleRate, format));

    std::ostringstream text;
    // The rate is spelled out in this text and has to change together with sampleRate.
    text << "demo signal: " << juce::String (seconds, 3) << " s, stereo, 48000 Hz, " << describeFormat (format)
         << ", saved to " << outputFile.getFullPathName() << "\n";

    return { jsonObject ({ { "output", outputFile.getFullPathName() },
                           { "samples", audio.getNumSamples() },
                           { "sampleRate", sampleRate },
                           { "format", describeFormat (format) } }),
             text.str() };
}

} // namespace torvex::host::cli
