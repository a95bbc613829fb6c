#include "BundleFactory.h"
#include "Command.h"
#include "SameFile.h"

#include <unistd.h>

#include <cmath>
#include <iostream>
#include <sstream>

namespace torvex::host::cli
{

namespace
{

constexpr double progressMinimumSeconds = 20.0; // shorter renders finish before a bar helps

// The carriage return redraws the bar in place, and stderr keeps it out of the report on stdout.
void showProgress (double fraction)
{
    constexpr int width = 40;
    // The limit keeps both string lengths from going negative when the fraction leaves 0 to 1. A
    // fraction of 0.5 gives 20 marks and 20 spaces.
    const auto filled = juce::jlimit (0, width, static_cast<int> (fraction * width));
    std::cerr << "\r[" << std::string (static_cast<size_t> (filled), '#')
              << std::string (static_cast<size_t> (width - filled), ' ') << "] " << juce::roundToInt (fraction * 100.0)
              << "%" << std::flush;
}

// A level without a finite decibel value is printed as "-inf dBFS".
juce::String formatDb (float gain)
{
    const auto db = decibelsFromGain (gain);
    return std::isfinite (db) ? juce::String (db, 1) + " dBFS" : juce::String ("-inf dBFS");
}

} // namespace

Outcome runRender (const Invocation& invocation)
{
    const auto bundle = invocation.file (0);
    const auto inputFile = invocation.file (1);
    const auto outputFile = invocation.file (2);

    RenderOptions options;
    // The fallback is the default that RenderOptions starts with. The whole-number form and the
    // 65536 limit mean the cast to int loses nothing.
    options.blockSize = static_cast<int> (numberOption (
        invocation,
        "--block",
        options.blockSize,
        { 1.0, 65536.0, true, NumberForm::whole, "--block expects a whole number of samples from 1 to 65536" }));
    const auto requestedFormat = formatOption (invocation);

    check (checkBundle (bundle));

    // Has to come before writeWav, which would otherwise replace the source recording.
    if (isSameFile (inputFile, outputFile))
        throw Failure { "output would overwrite the input: " + outputFile.getFullPathName() };

    if (outputFile.isDirectory())
        throw Failure { "output is a folder: " + outputFile.getFullPathName() };

    WavData input;
    check (readWav (inputFile, input));

    auto plugin = loadConfigured (bundle, invocation);

    const auto seconds = input.audio.getNumSamples() / input.sampleRate;

    // Redirected stderr gets no bar. At 48 kHz the threshold is 960000 samples.
    if (::isatty (STDERR_FILENO) && seconds >= progressMinimumSeconds)
        options.progress = showProgress;

    juce::AudioBuffer<float> output;
    RenderReport report;
    check (renderBuffer (*plugin.instance, input.audio, input.sampleRate, options, output, report));

    // Ends the bar's line, which showProgress leaves open.
    if (options.progress)
        std::cerr << "\n";

    const auto format = requestedFormat.value_or (input.format);
    check (writeWav (outputFile, output, input.sampleRate, format));

    // Float32 can hold values above full scale, so only the integer formats count. A peak of 1.2
    // is clipped in i16 but not in f32, and exactly 1.0 is not clipped.
    const bool clipped = format != SampleFormat::float32 && report.outputPeak > 1.0f;

    std::ostringstream text;
    text << "rendered " << juce::String (report.outputSamples / input.sampleRate, 3) << " s (" << report.outputSamples
         << " samples incl. " << report.tailSamples << " tail, " << output.getNumChannels() << " ch, "
         << input.sampleRate << " Hz, " << describeFormat (format) << "), peak in " << formatDb (report.inputPeak)
         << ", out " << formatDb (report.outputPeak) << (clipped ? " (clipped in the file)" : "") << ", latency "
         << report.latencySamples
         << " samples compensated, gain reduction not reported (a VST 3 host cannot read it)\n";

    return { jsonObject ({ { "output", outputFile.getFullPathName() },
                           { "inputSamples", report.inputSamples },
                           { "outputSamples", report.outputSamples },
                           { "sampleRate", input.sampleRate },
                           { "channels", output.getNumChannels() },
                           { "format", describeFormat (format) },
                           { "latencySamples", report.latencySamples },
                           { "tailSamples", report.tailSamples },
                           { "inputPeakDb", decibelsFromGain (report.inputPeak) },
                           { "outputPeakDb", decibelsFromGain (report.outputPeak) },
                           { "clipped", clipped },
                           { "gainReduction", "not available to a VST 3 host" } }),
             text.str() };
}

} // namespace torvex::host::cli
