#include "HostCore.h"

#include <cmath>
#include <limits>

namespace torvex::host
{

juce::String describeFormat (SampleFormat format)
{
    switch (format)
    {
        case SampleFormat::int16: return "16-bit int";
        case SampleFormat::int24: return "24-bit int";
        case SampleFormat::float32: return "32-bit float";
    }

    return {};
}

bool parseFormat (const juce::String& text, SampleFormat& format)
{
    if (text == "i16")
        format = SampleFormat::int16;
    else if (text == "i24")
        format = SampleFormat::int24;
    else if (text == "f32")
        format = SampleFormat::float32;
    else
        return false;

    return true;
}

float decibelsFromGain (float gain)
{
    return gain > 0.0f ? 20.0f * std::log10 (gain) : -std::numeric_limits<float>::infinity();
}

juce::Result renderBuffer (juce::AudioPluginInstance& instance, const juce::AudioBuffer<float>& input,
                           double sampleRate, const RenderOptions& options,
                           juce::AudioBuffer<float>& output, RenderReport& report)
{
    const auto numChannels = input.getNumChannels();

    if (numChannels < 1 || numChannels > 2)
        return juce::Result::fail ("only mono or stereo input can be rendered (got "
                                   + juce::String (numChannels) + " channels)");

    if (options.blockSize < 1)
        return juce::Result::fail ("block size must be at least 1");

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto layout = instance.getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return juce::Result::fail ("the plug-in has no main input and output bus");

    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;

    instance.releaseResources();

    if (! instance.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in refuses the " + set.getDescription() + " layout");

    instance.setNonRealtime (true);
    instance.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    const auto latency = prepareInstance (instance, sampleRate, options.blockSize);
    const auto tail = juce::roundToInt (instance.getTailLengthSeconds() * sampleRate);
    const auto inputLength = static_cast<juce::int64> (input.getNumSamples());
    const auto outputLength = inputLength + tail;
    const auto total = outputLength + latency;

    if (outputLength > std::numeric_limits<int>::max())
        return juce::Result::fail ("input too long to render in one piece");

    output.setSize (numChannels, static_cast<int> (outputLength));
    output.clear();

    const auto bufferChannels = juce::jmax (numChannels, instance.getTotalNumInputChannels(),
                                            instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (bufferChannels, options.blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 start = 0; start < total; start += options.blockSize)
    {
        const auto length = static_cast<int> (juce::jmin (static_cast<juce::int64> (options.blockSize), total - start));
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), bufferChannels, length);
        view.clear();

        const auto fromInput = static_cast<int> (juce::jlimit<juce::int64> (0, length, inputLength - start));

        for (int ch = 0; ch < numChannels && fromInput > 0; ++ch)
            view.copyFrom (ch, 0, input, ch, static_cast<int> (start), fromInput);

        midi.clear();

        if (options.hostBypass)
            instance.processBlockBypassed (view, midi);
        else
            instance.processBlock (view, midi);

        // Output sample n of the plug-in belongs to input sample n - latency.
        const auto firstKept = juce::jmax<juce::int64> (start, latency);
        const auto endKept = juce::jmin<juce::int64> (start + length, outputLength + latency);

        for (auto n = firstKept; n < endKept; ++n)
            for (int ch = 0; ch < numChannels; ++ch)
                output.setSample (ch, static_cast<int> (n - latency), view.getSample (ch, static_cast<int> (n - start)));

        if (options.progress)
            options.progress (static_cast<double> (start + length) / static_cast<double> (total));
    }

    instance.releaseResources();

    report.inputSamples = inputLength;
    report.outputSamples = outputLength;
    report.latencySamples = latency;
    report.tailSamples = tail;
    report.inputPeak = input.getNumSamples() > 0 ? input.getMagnitude (0, input.getNumSamples()) : 0.0f;
    report.outputPeak = output.getNumSamples() > 0 ? output.getMagnitude (0, output.getNumSamples()) : 0.0f;
    return juce::Result::ok();
}

juce::Result readWav (const juce::File& file, WavData& data)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
        return juce::Result::fail ("cannot read " + path + ": no such file");

    auto stream = std::make_unique<juce::FileInputStream> (file);

    if (stream->failedToOpen())
        return juce::Result::fail ("cannot read " + path + ": " + stream->getStatus().getErrorMessage());

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return juce::Result::fail ("not a WAV file: " + path);

    if (reader->numChannels < 1 || reader->numChannels > 2)
        return juce::Result::fail ("only mono or stereo WAV files can be rendered (" + path + " has "
                                   + juce::String (reader->numChannels) + " channels)");

    if (reader->usesFloatingPointData && reader->bitsPerSample == 32)
        data.format = SampleFormat::float32;
    else if (! reader->usesFloatingPointData && reader->bitsPerSample == 16)
        data.format = SampleFormat::int16;
    else if (! reader->usesFloatingPointData && reader->bitsPerSample == 24)
        data.format = SampleFormat::int24;
    else
        return juce::Result::fail ("unsupported WAV sample format (" + juce::String (reader->bitsPerSample) + "-bit "
                                   + (reader->usesFloatingPointData ? "float" : "int")
                                   + "); 16/24-bit int or 32-bit float expected: " + path);

    if (reader->lengthInSamples > std::numeric_limits<int>::max() / 2)
        return juce::Result::fail ("WAV file too long: " + path);

    const auto length = static_cast<int> (reader->lengthInSamples);
    data.sampleRate = reader->sampleRate;
    data.audio.setSize (static_cast<int> (reader->numChannels), length);

    if (! reader->read (&data.audio, 0, length, 0, true, true))
        return juce::Result::fail ("cannot read the samples of " + path);

    return juce::Result::ok();
}

juce::Result writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate,
                       SampleFormat format)
{
    const auto bits = format == SampleFormat::int16 ? 16 : format == SampleFormat::int24 ? 24 : 32;
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        auto stream = std::make_unique<juce::FileOutputStream> (temporary.getFile());

        if (stream->failedToOpen())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": "
                                       + stream->getStatus().getErrorMessage());

        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));

        if (writer == nullptr)
            return juce::Result::fail ("cannot write a WAV file with this format: " + file.getFullPathName());

        stream.release(); // the writer owns the stream now

        if (! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()) || ! writer->flush())
            return juce::Result::fail ("cannot write " + file.getFullPathName());
    }

    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());

    return juce::Result::ok();
}

} // namespace torvex::host
