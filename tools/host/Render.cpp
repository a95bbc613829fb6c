#include "Render.h"
#include "PluginLoader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <limits>
#include <new>

namespace torvex::host
{

juce::String describeFormat (SampleFormat format)
{
    switch (format)
    {
    case SampleFormat::int16:
        return "16-bit int";
    case SampleFormat::int24:
        return "24-bit int";
    case SampleFormat::float32:
        return "32-bit float";
    }

    return {};
}

// Leaves format untouched when the text is unknown, so a value set beforehand survives a false
// return.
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
    // A gain of 1 gives 0 dB and 0.5 about -6.02 dB. Zero has no logarithm, so silence is reported
    // as minus infinity.
    return gain > 0.0f ? 20.0f * std::log10 (gain) : -std::numeric_limits<float>::infinity();
}

namespace
{
// Whole rates (every rate a WAV header can hold) without a decimal point.
juce::String describeHz (double hz)
{
    // The magnitude limit keeps the cast within the range of a 64-bit integer: 44100.0 prints as
    // "44100", while 44100.5 keeps its fraction.
    return hz == std::floor (hz) && std::abs (hz) < 1.0e15 ? juce::String (static_cast<juce::int64> (hz))
                                                           : juce::String (hz);
}

juce::String describeFloatBytes (juce::int64 channels, juce::int64 frames)
{
    // Two channels of 48000 frames come to 2 x 48000 x 4 = 384000 bytes.
    return juce::String (channels) + " x " + juce::String (frames) + " float samples, " +
           juce::String (channels * frames * static_cast<juce::int64> (sizeof (float))) + " bytes";
}
} // namespace

juce::Result checkSampleRate (double sampleRate)
{
    // Written as a test for being inside the range, so that NaN, which fails every comparison, is
    // rejected too.
    if (sampleRate >= minSampleRateHz && sampleRate <= maxSampleRateHz)
        return juce::Result::ok();

    return juce::Result::fail ("sample rate " + describeHz (sampleRate) + " Hz is outside " +
                               describeHz (minSampleRateHz) + " to " + describeHz (maxSampleRateHz) + " Hz");
}

// Leaves the instance with the new bus layout, in non-realtime mode and single precision. The
// report is filled in only on success.
juce::Result renderBuffer (juce::AudioPluginInstance& instance,
                           const juce::AudioBuffer<float>& input,
                           double sampleRate,
                           const RenderOptions& options,
                           juce::AudioBuffer<float>& output,
                           RenderReport& report)
{
    const auto numChannels = input.getNumChannels();

    if (numChannels < 1 || numChannels > 2)
        return juce::Result::fail ("only mono or stereo input can be rendered (got " + juce::String (numChannels) +
                                   " channels)");

    if (options.blockSize < 1)
        return juce::Result::fail ("block size must be at least 1");

    if (auto rate = checkSampleRate (sampleRate); rate.failed())
        return rate;

    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    auto layout = instance.getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return juce::Result::fail ("the plug-in has no main input and output bus");

    layout.inputBuses.getReference (0) = set;
    layout.outputBuses.getReference (0) = set;

    // The layout is changed while the instance is inactive; prepareInstance activates it again
    // below, once the layout is settled, so the latency it returns belongs to that layout.
    instance.releaseResources();

    if (! instance.setBusesLayout (layout))
        return juce::Result::fail ("the plug-in refuses the " + set.getDescription() + " layout");

    instance.setNonRealtime (true);
    instance.setProcessingPrecision (juce::AudioProcessor::singlePrecision);
    const auto latency = prepareInstance (instance, sampleRate, options.blockSize);
    const auto tail = juce::roundToInt (instance.getTailLengthSeconds() * sampleRate);
    const auto inputLength = static_cast<juce::int64> (input.getNumSamples());
    const auto outputLength = inputLength + tail;
    // The plug-in must run for the latency as well, or the end of the tail would never come out.
    // With 1000 input samples, a tail of 200 and a latency of 64, the output holds 1200 samples
    // and 1264 are processed.
    const auto total = outputLength + latency;

    // AudioBuffer counts samples in int, so a longer output could not be addressed; the sums above
    // use 64 bits to make this test meaningful.
    if (outputLength > std::numeric_limits<int>::max())
        return juce::Result::fail ("input too long to render in one piece");

    try
    {
        output.setSize (numChannels, static_cast<int> (outputLength));
    }
    catch (const std::bad_alloc&)
    {
        instance.releaseResources();
        return juce::Result::fail ("not enough memory for the rendered output (" +
                                   describeFloatBytes (numChannels, outputLength) + ")");
    }

    output.clear();

    // The plug-in may have more channels than the main bus, for instance through a side chain, and
    // processBlock needs room for the larger of its input and output totals.
    const auto bufferChannels =
        juce::jmax (numChannels, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
    juce::AudioBuffer<float> block (bufferChannels, options.blockSize);
    juce::MidiBuffer midi;

    for (juce::int64 start = 0; start < total; start += options.blockSize)
    {
        const auto length = static_cast<int> (juce::jmin (static_cast<juce::int64> (options.blockSize), total - start));
        // Refers to the memory of block without allocating, and gives the last, possibly shorter,
        // block its exact length.
        juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), bufferChannels, length);
        // Removes the previous block's output, so that channels without input and samples past the
        // input's end are fed silence.
        view.clear();

        // With 1000 input samples and blocks of 512, the blocks starting at 0, 512 and 1024 take
        // 512, 488 and 0 samples; the clamp turns the last one's -24 into 0.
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
        // Both bounds count plug-in samples. With a latency of 64 and blocks of 512, the first
        // block keeps samples 64 to 511, which become output 0 to 447. A block that lies wholly
        // within the latency has its start bound at or past its end bound and keeps nothing.
        const auto endKept = juce::jmin<juce::int64> (start + length, outputLength + latency);

        for (auto n = firstKept; n < endKept; ++n)
            for (int ch = 0; ch < numChannels; ++ch)
                output.setSample (
                    ch, static_cast<int> (n - latency), view.getSample (ch, static_cast<int> (n - start)));

        // Reports the fraction processed, latency included, so the last block gives exactly 1.
        if (options.progress)
            options.progress (static_cast<double> (start + length) / static_cast<double> (total));
    }

    instance.releaseResources();

    report.inputSamples = inputLength;
    report.outputSamples = outputLength;
    report.latencySamples = latency;
    report.tailSamples = tail;
    // The peak is the largest magnitude across all channels, as a linear gain; an empty buffer
    // counts as 0.
    report.inputPeak = input.getNumSamples() > 0 ? input.getMagnitude (0, input.getNumSamples()) : 0.0f;
    report.outputPeak = output.getNumSamples() > 0 ? output.getMagnitude (0, output.getNumSamples()) : 0.0f;
    return juce::Result::ok();
}

namespace
{
// Passes reads through and notes when one comes back short once armed: JUCE's WAV reader pads a
// data chunk that ends early with silence, and a cut-off file must fail instead.
class ShortReadDetector : public juce::InputStream
{
public:
    explicit ShortReadDetector (std::unique_ptr<juce::InputStream> source)
        : input (std::move (source))
    {
    }

    juce::int64 getTotalLength() override { return input->getTotalLength(); }
    bool isExhausted() override { return input->isExhausted(); }
    juce::int64 getPosition() override { return input->getPosition(); }
    bool setPosition (juce::int64 position) override { return input->setPosition (position); }

    int read (void* destination, int bytes) override
    {
        const auto got = input->read (destination, bytes);

        // A negative result from a failed read also counts as short.
        if (armed && got < bytes)
            cameShort = true;

        return got;
    }

    // Off while the header is parsed, since looking for chunks may run into the end of a sound
    // file; readWav turns it on just before reading samples.
    bool armed = false;
    bool cameShort = false;

private:
    std::unique_ptr<juce::InputStream> input;
};

// Forwards to a file stream that the caller keeps, so the caller can see the file's status after
// the WAV writer (which deletes its stream) has written its last header: a full disk can fail the
// very last buffer flush.
juce::String describeWriteFailure (const juce::FileOutputStream& stream)
{
    // The stream's status may hold no error even though a write was reported as failed, hence the
    // general text.
    return stream.getStatus().failed() ? stream.getStatus().getErrorMessage() : juce::String ("write failed");
}

// Holds only a reference, so deleting the forwarder leaves the file open. The file stream must
// outlive it.
class FileStreamForwarder : public juce::OutputStream
{
public:
    explicit FileStreamForwarder (juce::FileOutputStream& target)
        : file (target)
    {
    }

    void flush() override { file.flush(); }
    bool setPosition (juce::int64 position) override { return file.setPosition (position); }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool write (const void* data, size_t bytes) override { return file.write (data, bytes); }

private:
    juce::FileOutputStream& file;
};
} // namespace

// Fills data step by step: the format and sample rate may already be set when a later check fails,
// so data is meaningful only after success.
juce::Result readWav (const juce::File& file, WavData& data)
{
    const auto path = file.getFullPathName();

    if (! file.existsAsFile())
        return juce::Result::fail ("cannot read " + path + ": no such file");

    auto fileStream = std::make_unique<juce::FileInputStream> (file);

    if (fileStream->failedToOpen())
        return juce::Result::fail ("cannot read " + path + ": " + fileStream->getStatus().getErrorMessage());

    if (fileStream->getTotalLength() == 0)
        return juce::Result::fail ("not a WAV file (empty): " + path);

    auto stream = std::make_unique<ShortReadDetector> (std::move (fileStream));
    // Taken before ownership passes to the reader, which deletes the stream with itself. If no
    // reader can be created the stream is deleted at once, so the detector may be used only after
    // the null check below.
    auto& detector = *stream;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    if (reader == nullptr)
        return juce::Result::fail ("not a WAV file: " + path);

    if (reader->numChannels < 1 || reader->numChannels > 2)
        return juce::Result::fail ("only mono or stereo WAV files can be rendered (" + path + " has " +
                                   juce::String (reader->numChannels) + " channels)");

    if (auto rate = checkSampleRate (reader->sampleRate); rate.failed())
        return juce::Result::fail (rate.getErrorMessage() + ": " + path);

    if (reader->usesFloatingPointData && reader->bitsPerSample == 32)
        data.format = SampleFormat::float32;
    else if (! reader->usesFloatingPointData && reader->bitsPerSample == 16)
        data.format = SampleFormat::int16;
    else if (! reader->usesFloatingPointData && reader->bitsPerSample == 24)
        data.format = SampleFormat::int24;
    else
        return juce::Result::fail ("unsupported WAV sample format (" + juce::String (reader->bitsPerSample) + "-bit " +
                                   (reader->usesFloatingPointData ? "float" : "int") +
                                   "); 16/24-bit int or 32-bit float expected: " + path);

    // The whole file is rendered in memory as floats: past this it would exhaust memory instead.
    constexpr juce::int64 maxRenderSamples = juce::int64 { 1 } << 28; // 1 GiB of float samples, all channels

    // The limit counts samples over all channels: 268435456 frames for mono, 134217728 for stereo.
    // It also ensures that the frame count fits the int used below.
    if (reader->lengthInSamples * static_cast<juce::int64> (reader->numChannels) > maxRenderSamples)
        return juce::Result::fail ("WAV file too long to render (" + juce::String (reader->lengthInSamples) +
                                   " frames; at most " + juce::String (maxRenderSamples / reader->numChannels) +
                                   " frames of " + juce::String (reader->numChannels) + " channels): " + path);

    // Checked before allocating, so a header that claims more than the file holds fails here.
    const auto declaredBytes = reader->lengthInSamples * static_cast<juce::int64> (reader->numChannels) *
                               static_cast<juce::int64> (reader->bitsPerSample / 8);

    // The file size includes the headers, so this catches only large shortfalls. A file of 1010
    // bytes with a 44-byte header that declares 1000 bytes of samples passes here and is left to
    // the detector.
    if (declaredBytes > file.getSize())
        return juce::Result::fail ("WAV file is truncated (its header declares " + juce::String (declaredBytes) +
                                   " bytes of samples, the file holds " + juce::String (file.getSize()) +
                                   " bytes): " + path);

    const auto length = static_cast<int> (reader->lengthInSamples);
    data.sampleRate = reader->sampleRate;

    try
    {
        data.audio.setSize (static_cast<int> (reader->numChannels), length);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("not enough memory to read " + path + " (" +
                                   describeFloatBytes (reader->numChannels, length) + ")");
    }

    detector.armed = true;

    if (! reader->read (&data.audio, 0, length, 0, true, true))
        return juce::Result::fail ("cannot read the samples of " + path);

    // A successful read is not enough, because the reader reports success for the silence it pads
    // with.
    if (detector.cameShort)
        return juce::Result::fail ("WAV file is truncated (its samples end before the length its header declares): " +
                                   path);

    return juce::Result::ok();
}

namespace
{
// The nested scopes set the order: the writer is destroyed first, then the file stream is checked
// and closed, and only then is the target replaced. Returning early at any step leaves the target
// as it was, and the temporary file is deleted by its destructor.
juce::Result writeWavThroughTemporaryFile (const juce::File& file,
                                           const juce::AudioBuffer<float>& audio,
                                           double sampleRate,
                                           SampleFormat format)
{
    // JUCE's WAV writer stores 32-bit samples as floating point, which is what float32 asks for.
    const auto bits = format == SampleFormat::int16 ? 16 : format == SampleFormat::int24 ? 24 : 32;
    juce::TemporaryFile temporary (file, juce::TemporaryFile::useHiddenFile);

    {
        juce::FileOutputStream fileStream (temporary.getFile());

        if (fileStream.failedToOpen())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " +
                                       fileStream.getStatus().getErrorMessage());

        {
            auto stream = std::make_unique<FileStreamForwarder> (fileStream);
            juce::WavAudioFormat wav;
            // The writer gets a plain pointer, because a failed createWriterFor does not take the
            // stream; the unique_ptr still deletes it then.
            std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
                stream.get(), sampleRate, static_cast<unsigned int> (audio.getNumChannels()), bits, {}, 0));

            if (writer == nullptr)
                return juce::Result::fail ("cannot write a WAV file with this format: " + file.getFullPathName());

            stream.release(); // the writer owns the forwarder now

            // In pieces: the writer converts each call's samples into one buffer of their size,
            // which for the whole file would be another copy of it in memory.
            constexpr int framesPerWrite = 65536;

            // 150000 frames go out as 65536, 65536 and 18928; an empty buffer skips the loop and
            // still yields a valid file with a header.
            for (int start = 0; start < audio.getNumSamples(); start += framesPerWrite)
            {
                const auto frames = juce::jmin (framesPerWrite, audio.getNumSamples() - start);

                if (! writer->writeFromAudioSampleBuffer (audio, start, frames))
                    return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " +
                                               describeWriteFailure (fileStream));
            }

            if (! writer->flush())
                return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " +
                                           describeWriteFailure (fileStream));
        }

        // Comes after the writer's destructor, which may still write to the stream, so the status
        // checked next covers those bytes too.
        fileStream.flush();

        if (fileStream.getStatus().failed())
            return juce::Result::fail ("cannot write " + file.getFullPathName() + ": " +
                                       describeWriteFailure (fileStream));
    }

    // The stream is closed by now, which matters on Windows, where an open file generally cannot
    // be moved over another.
    if (! temporary.overwriteTargetFileWithTemporary())
        return juce::Result::fail ("cannot replace " + file.getFullPathName());

    return juce::Result::ok();
}
} // namespace

juce::Result
writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, SampleFormat format)
{
    // The temporary file goes with the unwinding, so a failed allocation leaves nothing behind.
    try
    {
        return writeWavThroughTemporaryFile (file, audio, sampleRate, format);
    }
    catch (const std::bad_alloc&)
    {
        return juce::Result::fail ("not enough memory to write " + file.getFullPathName());
    }
}

} // namespace torvex::host
