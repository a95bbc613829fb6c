// The call orders real hosts make, as a table of rows, each run on a fresh instance of the module:
// what the row does, and what it checks. Every row must leave no crash and no sanitizer report,
// finite output equal (where the order allows it) to the same audio played in the ordinary order
// (arrangement, setupProcessing, setActive, setProcessing, then blocks of the announced size), the
// latency the ordinary order reports, and, where the host's call is on the audio thread, no
// allocation or lock there. On Linux (without a sanitizer) the host links the counting allocator
// and lock entry points of tests/support/AudioThreadCounters, which also see into the module;
// under Wine and under AddressSanitizer they are not linked and the rows say so.
//
// The module carries JUCE 7.0.5's VST 3 client with our patches (patches/juce/); what JUCE's code
// still does on the audio thread is printed by the row, naming the cause, and the row allows exactly
// that.

#include "CallOrders.h"

#include "Vst3Host.h"

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    #include "support/AudioThreadCounters.h"
#endif

namespace torvex::scan
{
namespace
{

// At 48 kHz a 512-frame block is 512 / 48000 s, about 10.7 ms of audio. Both values must stay
// compile-time constants, because ordinaryBlock also sizes the plain arrays in busArrangements.
constexpr double ordinaryRate = 48000.0;
constexpr int32 ordinaryBlock = 512;
// The ordinary order and a row's order play the same audio through the same code; block splitting
// changes nothing but rounding, so the outputs agree to far better than this.
constexpr double outputTolerance = 1.0e-5;

// Our client tries the processor's callback lock once in every process call and never waits for
// it (patches/juce/04-process-never-waits.patch): while another thread holds it, the block comes out
// silent. A try makes no system call.
[[maybe_unused]] constexpr int clientTryLocksPerProcessCall = 1;

// A parameter change the host hands over in a process call reaches the parameter's and the
// processor's listeners under their locks (AudioProcessorParameter::sendValueChangedMessageToListeners,
// which the client calls from process through setValueAndNotifyIfChanged): up to two locks a change.
[[maybe_unused]] constexpr int juceLocksPerParameterChange = 2;
[[maybe_unused]] constexpr const char* juceListenerLocks =
    "known JUCE 7.0.5 fault: a parameter change handed over in process is sent to the parameter's and the "
    "processor's listeners under their locks (AudioProcessorParameter::sendValueChangedMessageToListeners)";

// The audio every row plays: two tones, a different phase on each channel, loud enough to drive
// the processor's saturation.
float inputSample (int channel, long long frame, double rate)
{
    // The sample depends on the absolute frame number and not on the block it lands in, so two
    // runs that split the same frames differently get identical input. The sum peaks at no more
    // than 0.45 + 0.2 = 0.65, and the 0.7 radian step per channel makes swapped channels show up
    // in a comparison.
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
std::atomic<int> processCallsWatched { 0 };
// Audio-thread allocations and locks, counted for calls made inside onAudioThread.
std::atomic<int> audioBlocksWatched { 0 };
// Both counters are atomic because eightInstances makes process calls from eight threads at once.
// They hold what the row asked for, while the linked counters hold what really happened;
// checkAudioThread compares the two.
std::atomic<int> parameterChangesWatched { 0 };

enum class AudioCall
{
    other, // setProcessing
    flush, // a process call without audio
    block // a process call with audio
};

template <typename Call>
tresult onAudioThread (AudioCall kind, Call&& call, int parameterChanges = 0)
{
#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    testing::watchThisThread (true);
#endif
    const auto result = call();
#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    testing::watchThisThread (false);
#endif
    if (kind != AudioCall::other)
        ++processCallsWatched;
    if (kind == AudioCall::block)
        ++audioBlocksWatched;
    parameterChangesWatched += parameterChanges;
    return result;
}

void resetAudioThreadCounts()
{
    processCallsWatched = 0;
    audioBlocksWatched = 0;
    parameterChangesWatched = 0;
#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    testing::resetAudioThreadCounts();
#endif
}

// No allocation in any row; no lock that waits but JUCE's listener locks for each parameter change
// handed over; at most the client's one try of the callback lock in each process call.
void checkAudioThread (Findings& findings, std::vector<std::string>& notes)
{
#ifdef TORVEX_SCAN_COUNTS_AUDIO_THREAD
    const auto counts = testing::audioThreadCounts();
    const auto calls = processCallsWatched.load(), changes = parameterChangesWatched.load();
    const auto waiting = counts.locks - counts.tryLocks;
    findings.expect (counts.allocations == 0,
                     "audio thread: " + std::to_string (counts.allocations) + " allocations or frees in " +
                         std::to_string (calls) + " process calls; none may");
    findings.expect (waiting <= juceLocksPerParameterChange * changes,
                     "audio thread: " + std::to_string (waiting) + " locks that wait in " + std::to_string (calls) +
                         " process calls with " + std::to_string (changes) +
                         " parameter changes; JUCE's listeners take up to " +
                         std::to_string (juceLocksPerParameterChange) + " a change, nothing else may");
    findings.expect (counts.tryLocks <= clientTryLocksPerProcessCall * calls,
                     "audio thread: " + std::to_string (counts.tryLocks) + " try-locks in " + std::to_string (calls) +
                         " process calls; the client tries its callback lock once a call, nothing else may");
    char perCall[32];
    std::snprintf (perCall, sizeof (perCall), "%.2f", calls > 0 ? static_cast<double> (counts.locks) / calls : 0.0);
    notes.push_back ("audio thread: " + std::to_string (counts.allocations) + " allocations and frees, " +
                     std::to_string (waiting) + " locks that wait and " + std::to_string (counts.tryLocks) +
                     " try-locks in " + std::to_string (calls) + " process calls (" +
                     std::to_string (audioBlocksWatched.load()) + " with audio), " + std::to_string (changes) +
                     " parameter changes: " + perCall + " locks a call");
    if (waiting > 0 && changes > 0)
        notes.push_back (juceListenerLocks);
#else
    static_cast<void> (findings);
    notes.push_back ("audio thread: allocations and locks not counted in this build (counted on Linux without a "
                     "sanitizer only)");
#endif
}

// A host's parameter changes: queues of points (sample offset, value), built before the call that
// hands them over, so the call allocates nothing. As a timeline over many frames it is sliced into
// the changes of each block.
class ParameterChanges final : public Vst::IParameterChanges
{
public:
    ParameterChanges() = default;

    // One change at the start of the block.
    ParameterChanges (Vst::ParamID id, Vst::ParamValue value) { add (id, 0, value); }

    void add (Vst::ParamID id, int32 offset, Vst::ParamValue value)
    {
        auto queue = std::find_if (queues.begin(), queues.end(), [&] (const Queue& q) { return q.id == id; });
        if (queue == queues.end())
            queue = queues.insert (queues.end(), Queue { id, {} });
        queue->points.push_back ({ offset, value });
    }

    // The points from frame `start` for `length` frames, their offsets from `start`: what a host
    // sending blocks of that length hands over with the block at `start`.
    ParameterChanges slice (long long start, int32 length) const
    {
        ParameterChanges part;
        for (const auto& queue : queues)
            for (const auto& point : queue.points)
                if (point.offset >= start && point.offset < start + length)
                    part.add (queue.id, static_cast<int32> (point.offset - start), point.value);
        return part;
    }

    int points() const
    {
        int count = 0;
        for (const auto& queue : queues)
            count += static_cast<int> (queue.points.size());
        return count;
    }

    int32 PLUGIN_API getParameterCount() override { return static_cast<int32> (queues.size()); }

    Vst::IParamValueQueue* PLUGIN_API getParameterData (int32 index) override
    {
        return index >= 0 && index < getParameterCount() ? &queues[static_cast<size_t> (index)] : nullptr;
    }

    Vst::IParamValueQueue* PLUGIN_API addParameterData (const Vst::ParamID&, int32&) override { return nullptr; }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        *object =
            sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, Vst::IParameterChanges_iid) ? this : nullptr;
        return *object != nullptr ? kResultOk : kNoInterface;
    }

    // Lives on the host's stack for as long as the call that hands it over.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

private:
    struct Point
    {
        long long offset;
        Vst::ParamValue value;
    };

    class Queue final : public Vst::IParamValueQueue
    {
    public:
        Queue (Vst::ParamID idIn, std::vector<Point> pointsIn)
            : id (idIn)
            , points (std::move (pointsIn))
        {
        }

        Vst::ParamID id;
        std::vector<Point> points;

        Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        int32 PLUGIN_API getPointCount() override { return static_cast<int32> (points.size()); }

        tresult PLUGIN_API getPoint (int32 index, int32& sampleOffset, Vst::ParamValue& pointValue) override
        {
            if (index < 0 || index >= getPointCount())
                return kResultFalse;

            sampleOffset = static_cast<int32> (points[static_cast<size_t> (index)].offset);
            pointValue = points[static_cast<size_t> (index)].value;
            return kResultTrue;
        }

        tresult PLUGIN_API addPoint (int32, Vst::ParamValue, int32&) override { return kResultFalse; }

        tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
        {
            *object =
                sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, Vst::IParamValueQueue_iid) ? this : nullptr;
            return *object != nullptr ? kResultOk : kNoInterface;
        }

        uint32 PLUGIN_API addRef() override { return 1; }
        uint32 PLUGIN_API release() override { return 1; }
    };

    std::vector<Queue> queues;
};

// A host's state stream: bytes in memory, read and written from the start.
class MemoryStream : public IBStream, public RefCounted
{
public:
    std::vector<char> bytes;

    tresult PLUGIN_API read (void* buffer, int32 wanted, int32* done) override
    {
        // A seek may leave the position beyond the end, which makes this negative. With 10 bytes
        // and position 12 it is -2, and the clamp below turns that into a read of 0 bytes; a
        // negative request ends the same way. With position 4 and 100 bytes wanted, 6 are read.
        const auto available = static_cast<int64> (bytes.size()) - position;
        const auto n = static_cast<int32> (std::max<int64> (0, std::min<int64> (wanted, available)));
        if (n > 0)
            std::memcpy (buffer, bytes.data() + position, static_cast<size_t> (n));
        position += n;
        // A short read still returns kResultOk, so the count stored here is how the caller learns
        // that the stream has ended.
        if (done != nullptr)
            *done = n;
        return kResultOk;
    }

    tresult PLUGIN_API write (void* buffer, int32 length, int32* done) override
    {
        if (length < 0)
            return kInvalidArgument;

        // Writing overwrites from the position and grows the vector only when the end lies beyond
        // it: 8 bytes at position 4 of a 10-byte stream end at 12, so the size becomes 12. After a
        // seek past the end, the resize fills the gap with zeros.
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
        // Any mode other than set or current counts from the end, so with 10 bytes an offset of -4
        // leads to position 6. A target before the start is refused without moving the position,
        // while one past the end is accepted, and read and write both cope with it.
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
            // The caller receives a counted reference and has to release it. The cast matters
            // because the class has two bases, so the address handed out must be that of the
            // IBStream part.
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

// What a row works with, all by reference and none of it owned. The factory and the host are
// shared by all rows of a run, while findings and notes are made anew for each row in
// runCallOrders.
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
    // Creating the instance can fail, which leaves null interface pointers behind. A row must
    // therefore ask created() before anything else, because the other methods dereference those
    // pointers without a check. The context is kept by reference and has to outlive the session.
    explicit Session (RowContext& contextIn)
        : context (contextIn)
    {
        createInstance (context.factory, context.host, context.findings, instance);
    }

    ~Session() { releaseInstance (instance); }

    // The destructor releases the plug-in instance, so a copied session would release it twice.
    Session (const Session&) = delete;
    Session& operator= (const Session&) = delete;

    bool created() const { return instance.processor != nullptr && instance.controller != nullptr; }
    Vst::IAudioProcessor& processor() { return *instance.processor; }
    Vst::IComponent& component() { return *instance.component; }
    Vst::IEditController& controller() { return *instance.controller; }

    // Returns the plug-in's answer instead of recording a failure, because busArrangements also
    // needs a refusal to count as the right answer. Any channel count other than 1 is asked for as
    // stereo, on a single bus in each direction.
    tresult arrange (int32 inputChannels, int32 outputChannels)
    {
        Vst::SpeakerArrangement in[] = { inputChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo };
        Vst::SpeakerArrangement out[] = { outputChannels == 1 ? Vst::SpeakerArr::kMono : Vst::SpeakerArr::kStereo };
        return instance.processor->setBusArrangements (in, 1, out, 1);
    }

    // The maximum given here bounds the block length that play may use from then on. A failure is
    // recorded and the row carries on. Samples are always 32-bit floats, which is what the buffers
    // in play hold.
    void setup (double rate, int32 maxBlock, int32 mode = Vst::kRealtime)
    {
        Vst::ProcessSetup setup { mode, Vst::kSample32, maxBlock, rate };
        context.findings.expect (instance.processor->setupProcessing (setup) == kResultOk,
                                 "setupProcessing at " + std::to_string (rate) + " Hz failed");
    }

    // Made outside onAudioThread, so the plug-in may allocate and lock while it prepares or
    // releases its resources.
    void activate (bool on)
    {
        context.findings.expect (instance.component->setActive (on) == kResultOk,
                                 on ? "setActive (true) failed" : "setActive (false) failed");
    }

    void setProcessing (bool on)
    {
        onAudioThread (AudioCall::other, [&] { return instance.processor->setProcessing (on); });
    }

    // The ordinary order from a fresh instance up to the first block.
    void start (int32 channels, double rate, int32 maxBlock, int32 mode = Vst::kRealtime)
    {
        context.findings.expect (arrange (channels, channels) == kResultTrue,
                                 std::string (layoutName (channels)) + " in and out refused");
        setup (rate, maxBlock, mode);
        instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
        instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
        // Activation comes after the arrangement, the setup and the buses, because VST 3 lets a
        // host change the arrangement and the process setup only while the component is inactive.
        // setProcessing (true) comes last, as it needs an active component.
        activate (true);
        setProcessing (true);
    }

    // Plays `frames` frames of the input from frame `position` in blocks of `block` (the last one
    // shorter), appending each channel's output to `output`. `changes` is a timeline from the first
    // frame played: each block hands over the points that fall in it.
    void play (Audio& output,
               int32 channels,
               double rate,
               long long position,
               long long frames,
               int32 block,
               int32 mode = Vst::kRealtime,
               const ParameterChanges* changes = nullptr)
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

            auto blockChanges = changes != nullptr ? changes->slice (done, length) : ParameterChanges();
            const auto started = Clock::now();
            const auto result = onAudioThread (
                AudioCall::block,
                [&]
                {
                    return processBuffers (*instance.processor,
                                           inPointers.data(),
                                           channels,
                                           outPointers.data(),
                                           channels,
                                           length,
                                           mode,
                                           blockChanges.points() > 0 ? &blockChanges : nullptr);
                },
                blockChanges.points());
            callTimes.push_back (millisecondsSince (started));
            context.findings.expect (result == kResultOk || result == kResultTrue, "process refused a block");

            for (int32 ch = 0; ch < channels; ++ch)
                output[static_cast<size_t> (ch)].insert (output[static_cast<size_t> (ch)].end(),
                                                         out[static_cast<size_t> (ch)].begin(),
                                                         out[static_cast<size_t> (ch)].begin() + length);
        }
    }

    // The zero-length call with no buffers hosts make to hand over parameter changes.
    void flush (ParameterChanges* changes)
    {
        const auto result = onAudioThread (
            AudioCall::flush,
            [&] { return processBuffers (*instance.processor, nullptr, 0, nullptr, 0, 0, Vst::kRealtime, changes); },
            changes != nullptr ? changes->points() : 0);
        context.findings.expect (result == kResultOk || result == kResultTrue, "a zero-length flush was refused");
    }

    uint32 latency() { return instance.processor->getLatencySamples(); }

    // The controller's parameter of this title, as hosts find it.
    Vst::ParamID parameter (const char* title)
    {
        // Searches in the controller's own order and returns the first match. Entries whose info
        // cannot be read are skipped.
        for (int32 i = 0; i < instance.controller->getParameterCount(); ++i)
        {
            Vst::ParameterInfo info {};
            if (instance.controller->getParameterInfo (i, info) != kResultOk)
                continue;

            // Titles are UTF-16 and are narrowed unit by unit, so the comparison works for plain
            // ASCII titles such as the one asked for in zeroLengthFlushes.
            std::string name;
            for (const auto* c = info.title; *c != 0; ++c)
                name += static_cast<char> (*c);
            if (name == title)
                return info.id;
        }

        context.findings.fail (std::string ("no parameter titled ") + title);
        // A return value is still needed after the failure, and 0 could be a real parameter's id.
        // The failure just recorded is what tells the two apart, and it already fails the row.
        return 0;
    }

    // How long each process call play made took, in milliseconds.
    std::vector<double> callTimes;

private:
    RowContext& context;
    Instance instance;
};

// The result of a reference run. If its instance could not be created, the output stays empty, and
// expectSame then reports differing channel counts rather than passing.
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
                       const ParameterChanges* changes = nullptr,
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

// Finite, and equal to the ordinary order's output from frame `from` on, to within `tolerance`
// (0: bit for bit).
void expectSame (RowContext& context,
                 const std::string& what,
                 const Audio& got,
                 const Audio& expected,
                 size_t from = 0,
                 double tolerance = outputTolerance)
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
    if (findings.expect (largest <= tolerance, text))
        context.notes.push_back (text);
}

void expectLatency (RowContext& context, const std::string& what, uint32 got, uint32 ordinary)
{
    context.findings.expect (got == ordinary,
                             what + ": latency " + std::to_string (got) + ", the ordinary order reports " +
                                 std::to_string (ordinary));
}

// For output that has no ordinary counterpart to compare with. It stops at the first bad sample,
// so a broken buffer gives one message rather than thousands; an empty recording passes.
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
    // Two blocks of 512 frames. No arrangement has been set yet, so the stereo buffers rely on the
    // instance's own starting layout.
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
    // Plays from frame 0 again, as the reference does. The outputs agree only if the blocks
    // processed before activation left nothing behind in the processor.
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
    // The second value differs from the first, so a flush that is ignored or applied late should
    // change the output. Both objects live until the end of the row, after the last call that uses
    // them.
    ParameterChanges halfWet (mix, 0.5), mostlyWet (mix, 0.8);
    constexpr long long firstPart = 8 * ordinaryBlock, secondPart = 8 * ordinaryBlock;

    session.start (2, ordinaryRate, ordinaryBlock);
    session.flush (&halfWet);
    // A flush that carries nothing has to leave the change just made in force, otherwise the first
    // part would differ from the reference.
    session.flush (nullptr);
    Audio output;
    session.play (output, 2, ordinaryRate, 0, firstPart, ordinaryBlock);
    session.flush (&mostlyWet);
    session.play (output, 2, ordinaryRate, firstPart, secondPart, ordinaryBlock);
    session.flush (nullptr);
    // This change comes after the last block, so it cannot affect the recorded output. It shows
    // that a flush is accepted at the end and, through the latency read next, that it does not
    // move the latency.
    session.flush (&halfWet);
    const auto latency = session.latency();

    // The ordinary order hands the same changes over with the next block instead.
    Ordinary ordinary;
    {
        // playOrdinary hands over one set of changes with its first block, but here a second one
        // has to arrive in mid-stream, at frame 8 * 512 = 4096. The reference is therefore driven
        // by hand, in the same two parts.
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

// The host's audio thread for the rows that call the plug-in from other threads meanwhile: it plays
// ordinary blocks into `output` from construction until stop(), resting `pause` between blocks,
// and the constructor returns once the first block has played.
class PlayingAudioThread
{
public:
    PlayingAudioThread (Session& sessionIn, Audio& output, std::chrono::milliseconds pause = {})
        : thread (
              [this, &sessionIn, &output, pause]
              {
                  while (! done)
                  {
                      sessionIn.play (output, 2, ordinaryRate, played, ordinaryBlock, ordinaryBlock);
                      played += ordinaryBlock;
                      if (pause.count() > 0)
                          std::this_thread::sleep_for (pause);
                  }
              })
    {
        while (played == 0)
            std::this_thread::yield();
    }

    ~PlayingAudioThread() { stop(); }

    // Ends the thread and gives the frames it played.
    long long stop()
    {
        done = true;
        if (thread.joinable())
            thread.join();
        return played;
    }

private:
    std::atomic<bool> done { false };
    std::atomic<long long> played { 0 };
    std::thread thread; // last: it starts once the counters above exist
};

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
    // The input is generated for 96 kHz while the processor still runs as prepared for 48 kHz. No
    // ordinary run matches that, so the output is checked for finite samples only and the latency
    // against its old value.
    session.play (stillActive, 2, newRate, 0, frames, newBlock);
    expectFinite (context, "while active after the new setup", stillActive);
    expectLatency (context, "while active after the new setup", session.latency(), latencyBefore);

    // Late, it deactivates and activates again: from there on it is the ordinary order at the new rate.
    session.activate (false);
    // setProcessing is not repeated, so the reactivation alone has to prepare the processor for
    // the new rate and clear what the earlier blocks left in it.
    session.activate (true);
    Audio after;
    session.play (after, 2, newRate, 0, frames, newBlock);
    // The reference needs the new block size as well as the new rate, because the default of 512
    // would announce a different maximum from the one this session was given.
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
    std::atomic<int> restored { 0 }, differentStates { 0 }, refused { 0 };
    Audio output;
    PlayingAudioThread audio (session, output);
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
    const auto played = audio.stop();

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
    onAudioThread (AudioCall::block,
                   [&] { return processBuffers (session.processor(), inputs, 1, outputs, 2, ordinaryBlock); });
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
    // Each pass ends active, so the session can play straight afterwards. Playing from frame 0
    // then has to match a new instance, which shows that repeated preparation leaves no remainder.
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
    // This block is sent while processing is switched off, and its output has to match as well: it
    // is the first 512 frames of the joined recording. The passage after setProcessing (true)
    // continues right behind it.
    session.play (between, 2, ordinaryRate, frames, ordinaryBlock, ordinaryBlock);
    session.setProcessing (true);
    Audio after;
    session.play (after, 2, ordinaryRate, frames + ordinaryBlock, frames, ordinaryBlock);
    Audio both = between;
    for (size_t ch = 0; ch < both.size(); ++ch)
        both[ch].insert (both[ch].end(), after[ch].begin(), after[ch].end());
    // The reference plays 512 + 4,096 = 4,608 frames from frame 4,096 without a break. The match
    // therefore requires the reset to happen at setProcessing (false), with setProcessing (true)
    // dropping no state the sound depends on.
    const auto fresh = playOrdinary (context, 2, ordinaryRate, frames, frames + ordinaryBlock);
    expectSame (context, "around setProcessing (false/true)", both, fresh.output);
}

void offlineRates (RowContext& context)
{
    constexpr int32 offlineBlock = 8192;
    for (const double rate : { 8000.0, 22050.0, 44100.0, 192000.0, 384000.0 })
    {
        // 32,768 frames, which both block sizes divide evenly: 4 blocks offline and 64 in real
        // time. That is about 4.1 s of audio at 8 kHz but only about 85 ms at 384 kHz.
        const auto frames = static_cast<long long> (4 * offlineBlock);
        const auto offline = playOrdinary (context, 2, rate, 0, frames, Vst::kOffline, nullptr, offlineBlock);
        // Process mode and block size both differ between the two runs, so the match shows that
        // neither one affects the sound or the latency at this rate.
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
    Audio output;
    PlayingAudioThread audio (session, output, std::chrono::milliseconds (2));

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

    const auto played = audio.stop();
    const auto ordinary = playOrdinary (context, 2, ordinaryRate, 0, played);
    expectSame (context, "while the editor was used", output, ordinary.output);
    expectLatency (context, "after the editor", session.latency(), ordinary.latency);
}

void eightInstances (RowContext& context)
{
    constexpr int instances = 8;
    constexpr long long frames = 64 * ordinaryBlock;
    // A session can be neither copied nor moved, so the vector holds pointers, and growing it
    // leaves the sessions where they are.
    std::vector<std::unique_ptr<Session>> sessions;
    for (int i = 0; i < instances; ++i)
    {
        sessions.push_back (std::make_unique<Session> (context));
        // Leaving here is possible because no thread has started yet; the sessions made so far are
        // released with the vector.
        if (! sessions.back()->created())
            return;
        sessions.back()->start (2, ordinaryRate, ordinaryBlock);
    }

    // Sized before the threads start and not resized afterwards. Each thread writes to its own
    // element, so the recordings need no lock.
    std::vector<Audio> outputs (instances);
    std::vector<std::thread> threads;
    for (int i = 0; i < instances; ++i)
        threads.emplace_back (
            [&, i]
            {
                // The index is captured by value because the loop has moved on by the time the
                // thread reads it. Everything else is captured by reference and outlives the joins
                // below.
                sessions[static_cast<size_t> (i)]->play (
                    outputs[static_cast<size_t> (i)], 2, ordinaryRate, 0, frames, ordinaryBlock);
            });
    for (auto& thread : threads)
        thread.join();

    // All instances play the same audio, so one reference serves for all eight. A difference in a
    // single instance points to state shared between them.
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

// Blocks of 2, 8 and 128 times the announced length, each with parameter changes at offsets
// beyond the announced length. The client processes such a block in runs of the announced length,
// each with the changes that fall in it (patches/juce/01): bit for bit the output of the same audio
// and changes sent in blocks of the announced length.
void longBlocks (RowContext& context)
{
    for (const int32 times : { 2, 8, 128 })
    {
        const auto block = times * ordinaryBlock;
        const auto frames = 2LL * block;
        Session session (context);
        if (! session.created())
            return;

        ParameterChanges timeline;
        const auto mix = session.parameter ("Dry/Wet"), output = session.parameter ("Output"),
                   warm = session.parameter ("Warm Amount");
        for (long long start = 0; start < frames; start += block)
        {
            timeline.add (mix, static_cast<int32> (start + block / 10), 0.3);
            timeline.add (mix, static_cast<int32> (start + block * 11 / 20), 0.7);
            timeline.add (mix, static_cast<int32> (start + block - 1), 0.5);
            timeline.add (output, static_cast<int32> (start + block * 4 / 5), start == 0 ? 0.4 : 0.6);
            timeline.add (warm, static_cast<int32> (start + ordinaryBlock + 3), start == 0 ? 0.9 : 0.2);
        }

        session.start (2, ordinaryRate, ordinaryBlock);
        Audio got;
        session.play (got, 2, ordinaryRate, 0, frames, block, Vst::kRealtime, &timeline);
        const auto ordinary = playOrdinary (context, 2, ordinaryRate, 0, frames, Vst::kRealtime, &timeline);
        const auto what = std::to_string (block) + "-frame blocks (" + std::to_string (times) +
                          " times the announced length) with " + std::to_string (timeline.points()) +
                          " parameter changes";
        expectSame (context, what, got, ordinary.output, 0, 0.0);
        expectLatency (context, what, session.latency(), ordinary.latency);
    }
}

// The blocks of `output`, `block` frames each, that came out all zero once the output had begun.
int silentBlocks (const Audio& output, int32 block)
{
    int silent = 0;
    bool begun = false;
    for (size_t start = 0; start + static_cast<size_t> (block) <= output[0].size();
         start += static_cast<size_t> (block))
    {
        bool zero = true;
        for (const auto& channel : output)
            zero = zero && std::all_of (channel.begin() + static_cast<long> (start),
                                        channel.begin() + static_cast<long> (start) + block,
                                        [] (float sample) { return sample == 0.0f; });
        silent += begun && zero ? 1 : 0;
        begun = begun || ! zero;
    }
    return silent;
}

std::string millisecondsText (double milliseconds)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.3f ms", milliseconds);
    return text;
}

// The longest and the median of the process calls the session timed.
std::string callTimesText (std::vector<double> times)
{
    if (times.empty())
        return "no process calls";
    std::sort (times.begin(), times.end());
    return "worst process call " + millisecondsText (times.back()) + ", median " +
           millisecondsText (times[times.size() / 2]) + " in " + std::to_string (times.size()) + " calls";
}

// The audio thread plays ordinary blocks while a second thread makes `call` (with its count) again
// and again, as FL Studio's Patcher calls process while setActive runs: no crash, finite output, and
// afterwards, from a reset, a fresh instance's output.
void playWhileSecondThreadCalls (RowContext& context,
                                 const std::string& what,
                                 const std::function<bool (Session&, int)>& call)
{
    constexpr int calls = 200;
    Session session (context);
    if (! session.created())
        return;

    session.start (2, ordinaryRate, ordinaryBlock);
    std::atomic<int> refused { 0 };
    Audio output;
    PlayingAudioThread audio (session, output);
    std::thread second (
        [&]
        {
            for (int i = 0; i < calls; ++i)
                if (! call (session, i))
                    ++refused;
        });
    second.join();
    const auto played = audio.stop();

    context.findings.expect (refused == 0, what + ": " + std::to_string (refused.load()) + " calls refused");
    expectFinite (context, what, output);
    context.notes.push_back (std::to_string (calls) + " " + what + " on a second thread while " +
                             std::to_string (played / ordinaryBlock) + " blocks played; " +
                             std::to_string (silentBlocks (output, ordinaryBlock)) +
                             " came out silent (the callback lock held)");
    context.notes.push_back (callTimesText (session.callTimes));

    constexpr long long frames = 8 * ordinaryBlock;
    session.setProcessing (false);
    session.setProcessing (true);
    Audio after;
    session.play (after, 2, ordinaryRate, 0, frames, ordinaryBlock);
    const auto fresh = playOrdinary (context, 2, ordinaryRate, 0, frames);
    expectSame (context, "after them, from a reset", after, fresh.output);
    expectLatency (context, "after them", session.latency(), fresh.latency);
}

void processDuringSetActive (RowContext& context)
{
    playWhileSecondThreadCalls (context,
                                "setActive (false) and (true) pairs",
                                [] (Session& session, int) {
                                    return session.component().setActive (false) == kResultOk &&
                                           session.component().setActive (true) == kResultOk;
                                });
}

void processDuringSetupProcessing (RowContext& context)
{
    // The announced length halves and doubles around the audio thread's 512-frame blocks; the last
    // call announces them again.
    playWhileSecondThreadCalls (context,
                                "setupProcessing calls announcing 256, 1,024 and 512 frames",
                                [] (Session& session, int i)
                                {
                                    const int32 announced[] = { 256, 1024, ordinaryBlock };
                                    Vst::ProcessSetup setup { Vst::kRealtime,
                                                              Vst::kSample32,
                                                              i == 199 ? ordinaryBlock : announced[i % 3],
                                                              ordinaryRate };
                                    return session.processor().setupProcessing (setup) == kResultOk;
                                });
}

// Opens the editor in a window of its own, lets it draw, and closes it.
void openAndCloseEditor (RowContext& context, Session& session)
{
    auto* view = session.controller().createView (Vst::ViewType::kEditor);
    if (! context.findings.expect (view != nullptr, "the controller created no editor view"))
        return;

    {
        EditorWindow window (context.host.frame);
        view->setFrame (&context.host.frame);
        if (context.findings.expect (view->attached (window.parent(), EditorWindow::platform()) == kResultOk,
                                     "attaching the view failed"))
        {
            window.pump (std::chrono::milliseconds (20), {});
            context.findings.expect (view->removed() == kResultOk, "removing the view failed");
        }
    }
    view->setFrame (nullptr);
    view->release();
}

// The message thread keeps the plug-in busy while audio runs: it restores a state, opens and
// closes the editor and prepares again (setActive (false), setupProcessing, setActive (true)),
// every other round for 8,192-frame blocks at 96 kHz, a prepare that allocates, and back, while the
// audio thread plays blocks at about the pace of a 48 kHz device. The audio thread never waits for
// it (patches/juce/04): the worst process call is printed.
void busyMessageThread (RowContext& context)
{
    constexpr int rounds = 20;
    Session session (context);
    if (! session.created())
        return;

    session.start (2, ordinaryRate, ordinaryBlock);
    MemoryStream saved;
    context.findings.expect (session.component().getState (&saved) == kResultOk, "getState failed");

    Audio output;
    PlayingAudioThread audio (session, output, std::chrono::milliseconds (2));

    for (int round = 0; round < rounds; ++round)
    {
        MemoryStream stream;
        stream.bytes = saved.bytes;
        context.findings.expect (session.component().setState (&stream) == kResultTrue, "setState failed");
        openAndCloseEditor (context, session);
        session.activate (false);
        const auto large = round % 2 == 0;
        session.setup (large ? 96000.0 : ordinaryRate, large ? 8192 : ordinaryBlock);
        session.activate (true);
    }
    const auto played = audio.stop();

    expectFinite (context, "while the message thread was busy", output);
    context.notes.push_back (std::to_string (rounds) +
                             " rounds of setState, the editor opened and closed, setActive (false), "
                             "setupProcessing (96 kHz and 8,192 frames or back) and setActive (true) while " +
                             std::to_string (played / ordinaryBlock) + " blocks played; " +
                             std::to_string (silentBlocks (output, ordinaryBlock)) +
                             " came out silent (the callback lock held)");
    context.notes.push_back (callTimesText (session.callTimes));
}

// The name is what the caller selects a row by and is compared exactly; the two descriptions are
// printed with the result whether the row passes or fails.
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
      "blocks of 1 frame, of the announced maximum and of 509 frames",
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
    { "long-blocks",
      "blocks of 2, 8 and 128 times the announced 512 frames, with parameter changes in them past frame 512",
      "bit for bit the output of the same audio and changes in 512-frame blocks; the latency",
      longBlocks },
    { "process-during-set-active",
      "setActive (false) and (true) 200 times on a second thread while the audio thread plays",
      "every call accepted, finite output; from a reset afterwards, a fresh instance's output",
      processDuringSetActive },
    { "process-during-setup-processing",
      "setupProcessing 200 times on a second thread, announcing 256, 1,024 and 512 frames, while the audio thread "
      "plays 512-frame blocks",
      "every call accepted, finite output; from a reset afterwards, a fresh instance's output",
      processDuringSetupProcessing },
    { "busy-message-thread",
      "setState, the editor opened and closed, and a new prepare, 20 rounds on the message thread while audio runs",
      "finite output; the worst process-call time and the blocks that came out silent are printed",
      busyMessageThread },
};

} // namespace

int runCallOrders (const std::string& modulePath, const std::string& only)
{
    // `only` names rows separated by commas.
    std::vector<std::string> chosen;
    for (size_t start = 0; start < only.size();)
    {
        const auto comma = std::min (only.find (',', start), only.size());
        chosen.push_back (only.substr (start, comma - start));
        start = comma + 1;
    }
    const auto isChosen = [&] (const char* name)
    { return chosen.empty() || std::find (chosen.begin(), chosen.end(), name) != chosen.end(); };
    const auto unknown = std::find_if (
        chosen.begin(),
        chosen.end(),
        [] (const std::string& name)
        { return std::none_of (std::begin (rows), std::end (rows), [&] (const Row& r) { return name == r.name; }); });
    if (unknown != chosen.end())
    {
        std::printf ("no row named %s; the rows:\n", unknown->c_str());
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
                            if (! isChosen (row.name))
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
