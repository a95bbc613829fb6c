// The call orders real hosts make, as a table of rows, each run on a fresh instance of the module:
// what the row does, and what it checks. Every row must leave no crash and no sanitizer report,
// finite output equal (where the order allows it) to the same audio played in the ordinary order
// (arrangement, setupProcessing, setActive, setProcessing, then blocks of the announced size), the
// latency the ordinary order reports, and, where the host's call is on the audio thread, no
// allocation or lock there. On Linux (without a sanitizer) the host links the counting allocator
// and lock entry points of tests/support/AudioThreadCounters, which also see into the module;
// under Wine and under AddressSanitizer they are not linked and the rows say so.
//
// What JUCE 7.0.5's VST 3 client does wrong in a row is printed by that row, naming the cause, and
// the row allows exactly that.

#include "CallOrders.h"

#include "Vst3Host.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <cmath>
#include <memory>
#include <thread>

#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    #include "support/AudioThreadCounters.h"
#endif

namespace torvex::scan
{
namespace
{

constexpr double ordinaryRate = 48000.0;
constexpr int32 ordinaryBlock = 512;
// The ordinary order and a row's order play the same audio through the same code; block splitting
// changes nothing but rounding, so the outputs agree to far better than this.
constexpr double outputTolerance = 1.0e-5;

// JUCE 7.0.5's VST 3 client locks the processor's callback lock around every process call with
// audio (JuceVST3Component::processAudio: ScopedLock on getCallbackLock()). Uncontended it costs
// little, but a host thread holding it (JUCE's own suspendProcessing does) stalls the audio thread.
// It is JUCE's code, compiled into the module unchanged; the rows allow exactly one lock per block.
// (These figures are read only where the counters are compiled in, which a sanitizer build leaves out.)
[[maybe_unused]] constexpr int juceLocksPerAudioBlock = 1;

// A parameter change the host hands over in a process call reaches the parameter's and the
// processor's listeners under their locks (AudioProcessorParameter::sendValueChangedMessageToListeners,
// which the client calls from process through setValueAndNotifyIfChanged): up to two locks a change.
[[maybe_unused]] constexpr int juceLocksPerParameterChange = 2;
[[maybe_unused]] constexpr const char* juceListenerLocks =
    "known JUCE 7.0.5 fault: a parameter change handed over in process is sent to the parameter's and the "
    "processor's listeners under their locks (AudioProcessorParameter::sendValueChangedMessageToListeners)";

// The same client copies each input bus's channel mapping by value in every block with audio
// (ClientBufferMapperData::setUpInputChannels: `const auto mapping = map[busIndex]`), and the
// mapping's std::vector allocates and frees on the audio thread: one allocation and one free.
[[maybe_unused]] constexpr int juceAllocationsPerAudioBlock = 2;
[[maybe_unused]] constexpr const char* juceMappingCopy =
    "known JUCE 7.0.5 fault: its VST 3 client allocates and frees once in every process call with audio "
    "(ClientBufferMapperData::setUpInputChannels copies the bus's DynamicChannelMapping and its std::vector)";
[[maybe_unused]] constexpr const char* juceCallbackLock =
    "known JUCE 7.0.5 fault: its VST 3 client takes the processor's callback lock in every process call with audio "
    "(JuceVST3Component::processAudio, ScopedLock on getCallbackLock())";

// JUCE 7.0.5's VST 3 client copies every block into scratch channels it sized for the
// maxSamplesPerBlock of the last setupProcessing (1,024 frames before the first one, its default):
// ClientBufferMapperData::setUpInputChannels copies data.numSamples frames without a bound, so a
// longer block overflows its heap buffer before the plug-in's code runs (AddressSanitizer reports
// a heap-buffer-overflow write there). Such a block is therefore never sent; the plug-in's own
// code takes blocks of any length (it works in chunks of the prepared size).
constexpr const char* juceScratchOverflow =
    "known JUCE 7.0.5 fault: its VST 3 client copies a block into scratch channels sized by setupProcessing "
    "(ClientBufferMapperData::setUpInputChannels copies numSamples frames unbounded), a heap overflow for a block "
    "longer than the announced maxSamplesPerBlock; such blocks are not sent";

// The audio every row plays: two tones, a different phase on each channel, loud enough to drive
// the processor's saturation.
float inputSample (int channel, long long frame, double rate)
{
    const auto t = static_cast<double> (frame) / rate;
    const auto twoPi = 6.283185307179586;
    return static_cast<float> (0.45 * std::sin (twoPi * 220.0 * t + 0.7 * channel) +
                               0.2 * std::sin (twoPi * 1750.0 * t));
}

using Audio = std::vector<std::vector<float>>; // channels of frames

const char* layoutName (int32 channels)
{
    return channels == 1 ? "mono" : "stereo";
}

// Audio-thread allocations and locks, counted for calls made inside onAudioThread.
std::atomic<int> audioBlocksWatched { 0 };
std::atomic<int> parameterChangesWatched { 0 };

template <typename Call>
tresult onAudioThread (bool withAudio, Call&& call, bool withParameterChange = false)
{
#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    testing::watchThisThread (true);
#endif
    const auto result = call();
#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    testing::watchThisThread (false);
#endif
    if (withAudio)
        ++audioBlocksWatched;
    if (withParameterChange)
        ++parameterChangesWatched;
    return result;
}

void resetAudioThreadCounts()
{
    audioBlocksWatched = 0;
    parameterChangesWatched = 0;
#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    testing::resetAudioThreadCounts();
#endif
}

void checkAudioThread (Findings& findings, std::vector<std::string>& notes)
{
#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    const auto counts = testing::audioThreadCounts();
    const auto allowedLocks = juceLocksPerAudioBlock * audioBlocksWatched.load() +
                              juceLocksPerParameterChange * parameterChangesWatched.load();
    const auto allowedAllocations = juceAllocationsPerAudioBlock * audioBlocksWatched.load();
    findings.expect (counts.allocations <= allowedAllocations,
                     "audio thread: " + std::to_string (counts.allocations) + " allocations or frees in " +
                         std::to_string (audioBlocksWatched.load()) + " blocks with audio; JUCE's client makes " +
                         std::to_string (juceAllocationsPerAudioBlock) + " a block, nothing else may");
    findings.expect (counts.locks <= allowedLocks,
                     "audio thread: " + std::to_string (counts.locks) + " locks in " +
                         std::to_string (audioBlocksWatched.load()) + " blocks with audio and " +
                         std::to_string (parameterChangesWatched.load()) + " parameter changes; JUCE's client takes " +
                         std::to_string (juceLocksPerAudioBlock) + " a block and up to " +
                         std::to_string (juceLocksPerParameterChange) + " a change, nothing else may");
    notes.push_back ("audio thread: " + std::to_string (counts.allocations) + " allocations and frees, " +
                     std::to_string (counts.locks) + " locks in " + std::to_string (audioBlocksWatched.load()) +
                     " process calls with audio, " + std::to_string (parameterChangesWatched.load()) +
                     " parameter changes");
    if (parameterChangesWatched > 0 && counts.locks > audioBlocksWatched)
        notes.push_back (juceListenerLocks);
    if (counts.allocations > 0)
        notes.push_back (juceMappingCopy);
    if (counts.locks > 0)
        notes.push_back (juceCallbackLock);
#else
    static_cast<void> (findings);
    notes.push_back ("audio thread: allocations and locks not counted in this build (counted on Linux without a "
                     "sanitizer only)");
#endif
}

// The host's parameter changes for one block: one parameter, one point, no allocation.
class ParameterQueue : public Vst::IParamValueQueue
{
public:
    Vst::ParamID id = 0;
    Vst::ParamValue value = 0.0;

    Vst::ParamID PLUGIN_API getParameterId() override { return id; }
    int32 PLUGIN_API getPointCount() override { return 1; }

    tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
    {
        if (index != 0)
            return kResultFalse;

        sampleOffset = 0;
        pointValue = value;
        return kResultTrue;
    }

    tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        *object =
            sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, Vst::IParamValueQueue_iid) ? this : nullptr;
        return *object != nullptr ? kResultOk : kNoInterface;
    }

    // Lives on the host's stack for as long as the call that hands it over.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

class ParameterChanges : public Vst::IParameterChanges
{
public:
    ParameterChanges (Vst::ParamID id, Vst::ParamValue value)
    {
        queue.id = id;
        queue.value = value;
    }

    int32 PLUGIN_API getParameterCount() override { return 1; }
    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override { return index == 0 ? &queue : nullptr; }
    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        *object =
            sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, Vst::IParameterChanges_iid) ? this : nullptr;
        return *object != nullptr ? kResultOk : kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    ParameterQueue queue;
};

// A host's state stream: bytes in memory, read and written from the start.
class MemoryStream : public IBStream, public RefCounted
{
public:
    std::vector<char> bytes;

    tresult PLUGIN_API read (void* buffer, int32 wanted, int32* done) override
    {
        const auto available = static_cast<int64> (bytes.size()) - position;
        const auto n = static_cast<int32> (std::max<int64> (0, std::min<int64> (wanted, available)));
        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (n));
        position += n;
        if (done != nullptr)
            *done = n;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 length, int32* done) override
    {
        if (length < 0)
            return kInvalidArgument;

        const auto end = static_cast<size_t> (position) + static_cast<size_t> (length);
        if (bytes.size() < end)
            bytes.resize (end);
        std::memcpy (bytes.data() + position, buffer, static_cast<size_t> (length));
        position = static_cast<int64> (end);
        if (done != nullptr)
            *done = length;
        return kResultOk;
    }

    tresult PLUGIN_API seek (int64 offset, int32 mode, int64* result) override
    {
        const auto base = mode == kIBSeekSet ? 0 : mode == kIBSeekCur ? position : static_cast<int64> (bytes.size());
        if (base + offset < 0)
            return kResultFalse;

        position = base + offset;
        if (result != nullptr)
            *result = position;
        return kResultTrue;
    }

    tresult PLUGIN_API tell (int64* result) override
    {
        if (result != nullptr)
            *result = position;
        return kResultOk;
    }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        if (sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, IBStream_iid))
        {
            addRef();
            *object = static_cast<IBStream*> (this);
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }

private:
    int64 position = 0;
};

struct RowContext
{
    IPluginFactory& factory;
    Host& host;
    Findings& findings;
    std::vector<std::string>& notes;
};

// One instance driven call by call, as the row's host orders them. Process calls are made as the
// audio thread's, wherever they are made.
class Session
{
public:
    explicit Session (RowContext& contextIn)
        : context (contextIn)
    {
        createInstance (context.factory, context.host, context.findings, instance);
    }

    ~Session() { releaseInstance (instance); }

    Session (const Session&) = delete;
    Session& operator= (const Session&) = delete;

    bool created() const { return instance.processor != nullptr && instance.controller != nullptr; }
    Vst::IAudioProcessor& processor() { return *instance.processor; }
    Vst::IComponent& component() { return *instance.component; }
    Vst::IEditController& controller() { return *instance.controller; }

    tresult arrange (int32 inputChannels, int32 outputChannels)
    {
        Vst::SpeakerArrangement in[] = { inputChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo };
        Vst::SpeakerArrangement out[] = { outputChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo };
        return instance.processor->setBusArrangements (in, 1, out, 1);
    }

    void setup (double rate, int32 maxBlock, int32 mode = Vst::kRealtime)
    {
        Vst::ProcessSetup setup { mode, Vst::kSample32, maxBlock, rate };
        context.findings.expect (instance.processor->setupProcessing (setup) == kResultOk,
                                 "setupProcessing at " + std::to_string (rate) + " Hz failed");
    }

    void activate (bool on)
    {
        context.findings.expect (instance.component->setActive (on) == kResultOk,
                                 on ? "setActive (true) failed" : "setActive (false) failed");
    }

    void setProcessing (bool on)
    {
        onAudioThread (false, [&] { return instance.processor->setProcessing (on); });
    }

    // The ordinary order from a fresh instance up to the first block.
    void start (int32 channels, double rate, int32 maxBlock, int32 mode = Vst::kRealtime)
    {
        context.findings.expect (arrange (channels, channels) == kResultTrue,
                                 std::string (layoutName (channels)) + " in and out refused");
        setup (rate, maxBlock, mode);
        instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        activate (true);
        setProcessing (true);
    }

    // Plays `frames` frames of the input from frame `position` in blocks of `block` (the last one
    // shorter), appending each channel's output to `output`. `changes` go with the first block.
    void play (Audio& output,
               int32 channels,
               double rate,
               long long position,
               long long frames,
               int32 block,
               int32 mode = Vst::kRealtime,
               Vst::IParameterChanges* changes = nullptr)
    {
        Audio in (static_cast<size_t> (channels), std::vector<float> (static_cast<size_t> (block)));
        Audio out = in;
        std::vector<float*> inPointers, outPointers;
        for (int32 ch = 0; ch < channels; ++ch)
        {
            inPointers.push_back (in[static_cast<size_t> (ch)].data());
            outPointers.push_back (out[static_cast<size_t> (ch)].data());
        }
        output.resize (static_cast<size_t> (channels));
        for (auto& channel : output)
            channel.reserve (channel.size() + static_cast<size_t> (frames));

        for (long long done = 0; done < frames; done += block)
        {
            const auto length = static_cast<int32> (std::min<long long> (block, frames - done));
            for (int32 ch = 0; ch < channels; ++ch)
                for (int32 i = 0; i < length; ++i)
                    in[static_cast<size_t> (ch)][static_cast<size_t> (i)] = inputSample (ch, position + done + i, rate);

            const auto result = onAudioThread (
                true,
                [&]
                {
                    return processBuffers (*instance.processor,
                                           inPointers.data(),
                                           channels,
                                           outPointers.data(),
                                           channels,
                                           length,
                                           mode,
                                           done == 0 ? changes : nullptr);
                },
                done == 0 && changes != nullptr);
            context.findings.expect (result == kResultOk || result == kResultTrue, "process refused a block");

            for (int32 ch = 0; ch < channels; ++ch)
                output[static_cast<size_t> (ch)].insert (output[static_cast<size_t> (ch)].end(),
                                                         out[static_cast<size_t> (ch)].begin(),
                                                         out[static_cast<size_t> (ch)].begin() + length);
        }
    }

    // The zero-length call with no buffers hosts make to hand over parameter changes.
    void flush (Vst::IParameterChanges* changes)
    {
        const auto result = onAudioThread (
            false,
            [&] { return processBuffers (*instance.processor, nullptr, 0, nullptr, 0, 0, Vst::kRealtime, changes); },
            changes != nullptr);
        context.findings.expect (result == kResultOk || result == kResultTrue, "a zero-length flush was refused");
    }

    uint32 latency() { return instance.processor->getLatencySamples(); }

    // The controller's parameter of this title, as hosts find it.
    Vst::ParamID parameter (const char* title)
    {
        for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (instance.controller->getParameterInfo (i, info) != kResultOk)
                continue;

            std::string name;
            for (const auto* c = info.title; *c != 0; ++c)
                name += static_cast<char> (*c);
            if (name == title)
                return info.id;
        }

        context.findings.fail (std::string ("no parameter titled ") + title);
        return 0;
    }

private:
    RowContext& context;
    Instance instance;
};

struct Ordinary
{
    Audio output;
    uint32 latency = 0;
};

// The same audio in the ordinary order on a fresh instance: blocks of the announced size, with
// `changes` handed over with the first block.
Ordinary playOrdinary (RowContext& context,
                       int32 channels,
                       double rate,
                       long long position,
                       long long frames,
                       int32 mode = Vst::kRealtime,
                       Vst::IParameterChanges* changes = nullptr,
                       int32 block = ordinaryBlock)
{
    Ordinary ordinary;
    Session session (context);
    if (! session.created())
        return ordinary;

    session.start (channels, rate, block, mode);
    ordinary.latency = session.latency();
    session.play (ordinary.output, channels, rate, position, frames, block, mode, changes);
    return ordinary;
}

// Finite, and equal to the ordinary order's output from frame `from` on.
void expectSame (RowContext& context, const std::string& what, const Audio& got, const Audio& expected, size_t from = 0)
{
    auto& findings = context.findings;
    if (! findings.expect (got.size() == expected.size() && ! got.empty(), what + ": channel counts differ"))
        return;

    double largest = 0.0;
    bool finite = true;
    for (size_t ch = 0; ch < got.size(); ++ch)
    {
        if (! findings.expect (got[ch].size() == expected[ch].size(), what + ": lengths differ"))
            return;

        for (size_t i = 0; i < got[ch].size(); ++i)
        {
            finite = finite && std::isfinite (got[ch][i]);
            if (i >= from)
                largest = std::max (largest, std::fabs (static_cast<double> (got[ch][i]) - expected[ch][i]));
        }
    }

    findings.expect (finite, what + ": the output held a NaN or an infinity");
    char text[160];
    std::snprintf (text, sizeof (text), "%s: largest difference from the ordinary order %.3g", what.c_str(), largest);
    if (findings.expect (largest <= outputTolerance, text))
        context.notes.push_back (text);
}

void expectLatency (RowContext& context, const std::string& what, uint32 got, uint32 ordinary)
{
    context.findings.expect (got == ordinary,
                             what + ": latency " + std::to_string (got) + ", the ordinary order reports " +
                                 std::to_string (ordinary));
}

void expectFinite (RowContext& context, const std::string& what, const Audio& got)
{
    for (const auto& channel : got)
        for (const auto sample : channel)
            if (! std::isfinite (sample))
            {
                context.findings.fail (what + ": the output held a NaN or an infinity");
                return;
            }
}

// ---- The rows ----

void processBeforeSetup (RowContext& context)
{
    Session session (context);
    if (! session.created())
        return;

    // Before any setup: a flush, then blocks no longer than JUCE's default maximum (1,024 frames),
    // which the processor, not yet prepared, must leave finite.
    session.flush (nullptr);
    Audio early;
    session.play (early, 2, ordinaryRate, 0, 2 * ordinaryBlock, ordinaryBlock);
    expectFinite (context, "blocks before setupProcessing", early);

    context.findings.expect (session.arrange (2, 2) == kResultTrue, "stereo refused");
    session.setup (ordinaryRate, ordinaryBlock);
    session.component().activateBus (Vst::kAudio, Vst::kInput, 0, true);
    session.component().activateBus (Vst::kAudio, Vst::kOutput, 0, true);

    // After setupProcessing, before setActive (true): still not prepared, still finite.
    session.play (early, 2, ordinaryRate, 0, 4 * ordinaryBlock, ordinaryBlock);
    expectFinite (context, "blocks before setActive", early);

    session.activate (true);
    session.setProcessing (true);
    Audio output;
    session.play (output, 2, ordinaryRate, 0, 16 * ordinaryBlock, ordinaryBlock);
    const auto ordinary = playOrdinary (context, 2, ordinaryRate, 0, 16 * ordinaryBlock);
    expectSame (context, "after activation", output, ordinary.output);
    expectLatency (context, "after activation", session.latency(), ordinary.latency);
}

void zeroLengthFlushes (RowContext& context)
{
    Session session (context);
    if (! session.created())
        return;

    const auto mix = session.parameter ("Dry/Wet");
    ParameterChanges halfWet (mix, 0.5), mostlyWet (mix, 0.8);
    constexpr long long firstPart = 8 * ordinaryBlock, secondPart = 8 * ordinaryBlock;

    session.start (2, ordinaryRate, ordinaryBlock);
    session.flush (&halfWet);
    session.flush (nullptr);
    Audio output;
    session.play (output, 2, ordinaryRate, 0, firstPart, ordinaryBlock);
    session.flush (&mostlyWet);
    session.play (output, 2, ordinaryRate, firstPart, secondPart, ordinaryBlock);
    session.flush (nullptr);
    session.flush (&halfWet);
    const auto latency = session.latency();

    // The ordinary order hands the same changes over with the next block instead.
    Ordinary ordinary;
    {
        Session reference (context);
        if (! reference.created())
            return;
        reference.start (2, ordinaryRate, ordinaryBlock);
        ordinary.latency = reference.latency();
        reference.play (ordinary.output, 2, ordinaryRate, 0, firstPart, ordinaryBlock, Vst::kRealtime, &halfWet);
        reference.play (
            ordinary.output, 2, ordinaryRate, firstPart, secondPart, ordinaryBlock, Vst::kRealtime, &mostlyWet);
    }
    expectSame (context, "with flushes before, between and after", output, ordinary.output);
    expectLatency (context, "after the flushes", latency, ordinary.latency);
}

void oddBlockLengths (RowContext& context)
{
    Session session (context);
    if (! session.created())
        return;

    context.notes.push_back (juceScratchOverflow);
    context.notes.push_back ("the processor's own code meets blocks longer than it was prepared for in "
                             "setup-while-active, where JUCE's client has re-sized its scratch channels");
    constexpr long long frames = 3 * ordinaryBlock;
    session.start (2, ordinaryRate, ordinaryBlock);
    Audio output;
    session.play (output, 2, ordinaryRate, 0, frames, 1);
    // Blocks of exactly the announced size and of odd lengths below it, after the single frames.
    session.play (output, 2, ordinaryRate, frames, frames, ordinaryBlock);
    session.play (output, 2, ordinaryRate, 2 * frames, frames, 509);
    const auto ordinary = playOrdinary (context, 2, ordinaryRate, 0, 3 * frames);
    expectSame (context, "1-frame and odd-length blocks", output, ordinary.output);
    expectLatency (context, "after 1-frame blocks", session.latency(), ordinary.latency);
}

void setupWhileActive (RowContext& context)
{
    constexpr double newRate = 96000.0;
    constexpr int32 newBlock = 1024;
    constexpr long long frames = 16 * newBlock;

    Session session (context);
    if (! session.created())
        return;

    session.start (2, ordinaryRate, ordinaryBlock);
    const auto latencyBefore = session.latency();
    Audio before;
    session.play (before, 2, ordinaryRate, 0, 8 * ordinaryBlock, ordinaryBlock);

    // The host changes rate and block size while active and keeps playing: JUCE's client calls no
    // prepareToPlay from setupProcessing, so the processor runs on as last prepared.
    session.setup (newRate, newBlock);
    Audio stillActive;
    session.play (stillActive, 2, newRate, 0, frames, newBlock);
    expectFinite (context, "while active after the new setup", stillActive);
    expectLatency (context, "while active after the new setup", session.latency(), latencyBefore);

    // Late, it deactivates and activates again: from there on it is the ordinary order at the new rate.
    session.activate (false);
    session.activate (true);
    Audio after;
    session.play (after, 2, newRate, 0, frames, newBlock);
    const auto ordinary = playOrdinary (context, 2, newRate, 0, frames, Vst::kRealtime, nullptr, newBlock);
    expectSame (context, "after the late reactivation", after, ordinary.output);
    expectLatency (context, "after the late reactivation", session.latency(), ordinary.latency);
}

void stateOnOtherThreads (RowContext& context)
{
    constexpr int stateCalls = 40;

    Session session (context);
    if (! session.created())
        return;

    session.start (2, ordinaryRate, ordinaryBlock);
    MemoryStream saved;
    context.findings.expect (session.component().getState (&saved) == kResultOk, "getState failed");

    // The audio thread plays from before the state threads start until after they end.
    std::atomic<bool> stateDone { false };
    std::atomic<long long> played { 0 };
    std::atomic<int> restored { 0 }, differentStates { 0 }, refused { 0 };
    Audio output;
    std::thread audio (
        [&]
        {
            while (! stateDone)
            {
                session.play (output, 2, ordinaryRate, played, ordinaryBlock, ordinaryBlock);
                played += ordinaryBlock;
            }
        });
    while (played == 0)
        std::this_thread::yield();
    std::thread setter (
        [&]
        {
            for (int i = 0; i < stateCalls; ++i)
            {
                MemoryStream stream;
                stream.bytes = saved.bytes;
                if (session.component().setState (&stream) == kResultTrue)
                    ++restored;
                else
                    ++refused;
            }
        });
    std::thread getter (
        [&]
        {
            for (int i = 0; i < stateCalls; ++i)
            {
                MemoryStream stream;
                if (session.component().getState (&stream) != kResultOk)
                    ++refused;
                else if (stream.bytes != saved.bytes)
                    ++differentStates;
            }
        });
    setter.join();
    getter.join();
    stateDone = true;
    audio.join();

    context.findings.expect (refused == 0, std::to_string (refused.load()) + " state calls refused");
    context.findings.expect (differentStates == 0,
                             std::to_string (differentStates.load()) + " states read differed from the first");
    context.notes.push_back (std::to_string (restored.load()) + " setState and " + std::to_string (stateCalls) +
                             " getState calls while " + std::to_string (played / ordinaryBlock) + " blocks played");
    const auto ordinary = playOrdinary (context, 2, ordinaryRate, 0, played);
    expectSame (context, "with the same state set meanwhile", output, ordinary.output);
    expectLatency (context, "after the state calls", session.latency(), ordinary.latency);
}

void busArrangements (RowContext& context)
{
    constexpr long long frames = 8 * ordinaryBlock;
    Session session (context);
    if (! session.created())
        return;

    session.start (2, ordinaryRate, ordinaryBlock);
    for (const int32 channels : { 1, 2, 1 })
    {
        session.setProcessing (false);
        session.activate (false);
        context.findings.expect (session.arrange (channels, channels) == kResultTrue,
                                 std::string (layoutName (channels)) + " refused");
        session.activate (true);
        session.setProcessing (true);
        Audio output;
        session.play (output, channels, ordinaryRate, 0, frames, ordinaryBlock);
        const auto ordinary = playOrdinary (context, channels, ordinaryRate, 0, frames);
        expectSame (context, std::string (layoutName (channels)) + " after a change", output, ordinary.output);
        expectLatency (context, layoutName (channels), session.latency(), ordinary.latency);
    }

    // Mono in, stereo out is refused; a careless host plays its own buffers anyway, then the
    // arrangement the plug-in reports.
    session.setProcessing (false);
    session.activate (false);
    context.findings.expect (session.arrange (1, 2) != kResultTrue, "mono in, stereo out was accepted");
    Vst::SpeakerArrangement in = 0, out = 0;
    session.processor().getBusArrangement (Vst::kInput, 0, in);
    session.processor().getBusArrangement (Vst::kOutput, 0, out);
    const auto reported = Vst::SpeakerArr::getChannelCount (out);
    context.notes.push_back ("after the refusal the plug-in reports " +
                             std::to_string (Vst::SpeakerArr::getChannelCount (in)) + " in, " +
                             std::to_string (reported) + " out");
    session.activate (true);
    session.setProcessing (true);

    float silence[ordinaryBlock] = {};
    float left[ordinaryBlock] = {}, right[ordinaryBlock] = {};
    float* inputs[] = { silence };
    float* outputs[] = { left, right };
    onAudioThread (true, [&] { return processBuffers (session.processor(), inputs, 1, outputs, 2, ordinaryBlock); });
    expectFinite (context,
                  "the refused arrangement's buffers",
                  { { left, left + ordinaryBlock }, { right, right + ordinaryBlock } });

    if (context.findings.expect (Vst::SpeakerArr::getChannelCount (in) == reported && reported >= 1 && reported <= 2,
                                 "the reported arrangement is not the same in and out"))
    {
        // The block above leaves the processor's state changed: from a reset on, it is the ordinary order.
        session.setProcessing (false);
        session.setProcessing (true);
        Audio output;
        session.play (output, reported, ordinaryRate, 0, frames, ordinaryBlock);
        const auto ordinary = playOrdinary (context, reported, ordinaryRate, 0, frames);
        expectSame (context, "the reported arrangement after a refusal", output, ordinary.output);
    }
}

void activateOften (RowContext& context)
{
    constexpr int activations = 1000;
    constexpr long long frames = 8 * ordinaryBlock;
    Session session (context);
    if (! session.created())
        return;

    session.start (2, ordinaryRate, ordinaryBlock);
    for (int i = 0; i < activations; ++i)
    {
        session.activate (false);
        session.activate (true);
    }
    Audio output;
    session.play (output, 2, ordinaryRate, 0, frames, ordinaryBlock);
    const auto ordinary = playOrdinary (context, 2, ordinaryRate, 0, frames);
    expectSame (context, "after 1,000 activations", output, ordinary.output);
    expectLatency (context, "after 1,000 activations", session.latency(), ordinary.latency);

    // setProcessing (false) and (true) around one block, from the audio thread: the processor resets,
    // so from there on the output is a fresh instance's on the same audio.
    session.setProcessing (false);
    Audio between;
    session.play (between, 2, ordinaryRate, frames, ordinaryBlock, ordinaryBlock);
    session.setProcessing (true);
    Audio after;
    session.play (after, 2, ordinaryRate, frames + ordinaryBlock, frames, ordinaryBlock);
    Audio both = between;
    for (size_t ch = 0; ch < both.size(); ++ch)
        both[ch].insert (both[ch].end(), after[ch].begin(), after[ch].end());
    const auto fresh = playOrdinary (context, 2, ordinaryRate, frames, frames + ordinaryBlock);
    expectSame (context, "around setProcessing (false/true)", both, fresh.output);
}

void offlineRates (RowContext& context)
{
    constexpr int32 offlineBlock = 8192;
    for (const double rate : { 8000.0, 22050.0, 44100.0, 192000.0, 384000.0 })
    {
        const auto frames = static_cast<long long> (4 * offlineBlock);
        const auto offline = playOrdinary (context, 2, rate, 0, frames, Vst::kOffline, nullptr, offlineBlock);
        const auto realtime = playOrdinary (context, 2, rate, 0, frames);
        const auto what = "offline at " + std::to_string (static_cast<int> (rate)) + " Hz";
        expectSame (context, what, offline.output, realtime.output);
        expectLatency (context, what, offline.latency, realtime.latency);
    }
}

void editorWhileAudioRuns (RowContext& context)
{
    Session session (context);
    if (! session.created())
        return;

    session.start (2, ordinaryRate, ordinaryBlock);
    std::atomic<bool> stop { false };
    Audio output;
    long long played = 0;
    std::thread audio (
        [&]
        {
            while (! stop)
            {
                session.play (output, 2, ordinaryRate, played, ordinaryBlock, ordinaryBlock);
                played += ordinaryBlock;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        });

    auto& frame = context.host.frame;
    const auto frameReferences = frame.references();
    auto* view = session.controller().createView (Vst::ViewType::kEditor);
    if (context.findings.expect (view != nullptr, "the controller created no editor view"))
    {
        EditorWindow window (frame);
        view->setFrame (&frame);
        if (context.findings.expect (view->attached (window.parent(), EditorWindow::platform()) == kResultOk,
                                     "attaching the view failed"))
        {
            ViewRect size;
            if (view->getSize (&size) == kResultOk)
                frame.resizeView (view, &size);
            window.pump (std::chrono::milliseconds (100), {});

            if (auto* scaling = queryAs<IPlugViewContentScaleSupport> (view, IPlugViewContentScaleSupport_iid))
            {
                for (const auto scale : { 2.0f, 1.5f })
                {
                    scaling->setContentScaleFactor (scale);
                    window.pump (std::chrono::milliseconds (100), {});
                    ViewRect scaled;
                    view->getSize (&scaled);
                    context.notes.push_back ("at " + std::to_string (scale).substr (0, 3) + " the editor is " +
                                             std::to_string (scaled.getWidth()) + " x " +
                                             std::to_string (scaled.getHeight()));
                }
                scaling->release();
            }
            else
            {
                context.findings.fail ("the view does not support content scaling");
            }

            // The host asks for a size far too small, is told another, and resizes to its own anyway.
            ViewRect tooSmall { 0, 0, 40, 30 };
            ViewRect asked = tooSmall;
            view->checkSizeConstraint (&asked);
            context.findings.expect (asked.getWidth() != tooSmall.getWidth() ||
                                         asked.getHeight() != tooSmall.getHeight(),
                                     "checkSizeConstraint accepted a 40 x 30 editor");
            view->onSize (&tooSmall);
            window.pump (std::chrono::milliseconds (100), {});
            ViewRect now;
            view->getSize (&now);
            context.notes.push_back ("checkSizeConstraint turned 40 x 30 into " + std::to_string (asked.getWidth()) +
                                     " x " + std::to_string (asked.getHeight()) +
                                     "; after onSize (40 x 30) the editor reports " + std::to_string (now.getWidth()) +
                                     " x " + std::to_string (now.getHeight()));
            context.findings.expect (view->removed() == kResultOk, "removing the view failed");
        }
        view->setFrame (nullptr);
        view->release();
    }
    const auto kept = frame.references() - frameReferences;
    context.findings.expect (kept == 0 || kept == juceFrameReferencesLeakedPerEditor,
                             "the editor kept " + std::to_string (kept) + " references to the plug frame");
    if (kept > 0)
        context.notes.push_back ("known JUCE 7.0.5 fault: the editor kept " + std::to_string (kept) +
                                 " references to the plug frame (getRunLoopFromFrame releases none)");

    stop = true;
    audio.join();
    const auto ordinary = playOrdinary (context, 2, ordinaryRate, 0, played);
    expectSame (context, "while the editor was used", output, ordinary.output);
    expectLatency (context, "after the editor", session.latency(), ordinary.latency);
}

void eightInstances (RowContext& context)
{
    constexpr int instances = 8;
    constexpr long long frames = 64 * ordinaryBlock;
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < instances; ++i)
    {
        sessions.push_back (std::make_unique<Session> (context));
        if (! sessions.back()->created())
            return;
        sessions.back()->start (2, ordinaryRate, ordinaryBlock);
    }

    std::vector<Audio> outputs (instances);
    std::vector<std::thread> threads;
    for (int i = 0; i < instances; ++i)
        threads.emplace_back (
            [&, i]
            {
                sessions[static_cast<size_t> (i)]->play (
                    outputs[static_cast<size_t> (i)], 2, ordinaryRate, 0, frames, ordinaryBlock);
            });
    for (auto& thread : threads)
        thread.join();

    const auto ordinary = playOrdinary (context, 2, ordinaryRate, 0, frames);
    for (int i = 0; i < instances; ++i)
    {
        expectSame (context, "instance " + std::to_string (i + 1), outputs[static_cast<size_t> (i)], ordinary.output);
        expectLatency (context,
                       "instance " + std::to_string (i + 1),
                       sessions[static_cast<size_t> (i)]->latency(),
                       ordinary.latency);
    }
}

struct Row
{
    const char* name;
    const char* does;
    const char* checks;
    void (*run) (RowContext&);
};

const Row rows[] = {
    { "process-before-setup",
      "a zero-length process and blocks before setupProcessing, then setupProcessing and blocks before setActive",
      "finite output before activation; after it, the ordinary order's output and latency",
      processBeforeSetup },
    { "zero-length-flush",
      "zero-length process calls with null buffers carrying parameter changes before, between and after blocks",
      "the output of the same changes handed over with the next block; the latency",
      zeroLengthFlushes },
    { "block-lengths",
      "blocks of 1 frame, of the announced maximum and of 509 frames (none longer: JUCE's client overflows)",
      "the ordinary order's output and latency",
      oddBlockLengths },
    { "setup-while-active",
      "setupProcessing at 96 kHz with 1,024-frame blocks while active, blocks, then a late deactivation",
      "finite output and unchanged latency while active; the ordinary order at 96 kHz after reactivation",
      setupWhileActive },
    { "state-on-other-threads",
      "setState on a second thread and getState on a third while the audio thread plays",
      "every call accepted, every state read the same, the ordinary order's output",
      stateOnOtherThreads },
    { "bus-arrangements",
      "mono, stereo, mono between activations; a refused mono-in stereo-out arrangement followed by blocks",
      "the ordinary order's output for each arrangement; finite output for the refused one's buffers",
      busArrangements },
    { "activate-1000-times",
      "setActive (false/true) 1,000 times, then setProcessing (false), a block, setProcessing (true)",
      "the ordinary order's output and latency; a fresh instance's output after the reset",
      activateOften },
    { "offline-rates",
      "kOffline with 8,192-frame blocks at 8, 22.05, 44.1, 192 and 384 kHz",
      "the real-time order's output and latency at each rate",
      offlineRates },
    { "editor-while-audio-runs",
      "the editor attached, content scale 2 then 1.5, a refused size set by onSize, removed, audio running",
      "no crash, the ordinary order's output, only JUCE's known frame references kept",
      editorWhileAudioRuns },
    { "eight-instances",
      "eight instances processing at once on eight threads",
      "each instance's output and latency the ordinary order's",
      eightInstances },
};

} // namespace

int runCallOrders (const std::string& modulePath, const std::string& only)
{
    const auto known = std::any_of (std::begin (rows), std::end (rows), [&] (const Row& r) { return only == r.name; });
    if (! only.empty() && ! known)
    {
        std::printf ("no row named %s; the rows:\n", only.c_str());
        for (const auto& row : rows)
            std::printf ("    %s\n", row.name);
        return 2;
    }

    Host host;
    int passed = 0, failed = 0;
    Findings moduleFindings;
    const auto loaded =
        withModule (modulePath,
                    moduleFindings,
                    [&] (IPluginFactory& factory)
                    {
                        for (const auto& row : rows)
                        {
                            if (! only.empty() && only != row.name)
                                continue;

                            Findings findings;
                            std::vector<std::string> notes;
                            RowContext context { factory, host, findings, notes };
                            resetAudioThreadCounts();
                            const auto start = Clock::now();
                            row.run (context);
                            const auto milliseconds = millisecondsSince (start);
                            checkAudioThread (findings, notes);

                            const auto clean = findings.problems.empty();
                            std::printf ("%s %s (%.0f ms)\n", clean ? "PASS" : "FAIL", row.name, milliseconds);
                            std::printf ("    does: %s\n    checks: %s\n", row.does, row.checks);
                            for (const auto& problem : findings.problems)
                                std::printf ("    FAILED: %s\n", problem.c_str());
                            for (const auto& note : notes)
                                std::printf ("    %s\n", note.c_str());
                            ++(clean ? passed : failed);
                        }
                    });

    for (const auto& problem : moduleFindings.problems)
        std::printf ("module: %s\n", problem.c_str());
    if (! loaded || ! moduleFindings.problems.empty())
        ++failed;

    std::printf ("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}

} // namespace torvex::scan
