// A plug-in scanner's life, many times in one process: load the module's library, enter it, create
// the component and the controller, process audio, open the editor in a real window and close it,
// release everything, leave the module and unload the library. After every unload nothing of the
// module may be left behind: its library mapped, a thread, a window, a file descriptor or a
// reference to the host's objects. Hosts that scan or sandbox plug-ins do exactly this, and a module
// that leaks here slowly ruins their process or crashes it on the last unload.
//
// The host side is written against the VST 3 SDK's interfaces directly, as the SDK's own module
// loader does: JUCE's hosting caches module handles and never unloads a library, so it cannot tell.
//
// Usage: torvex-scan-host BUNDLE [--iterations N] [--own-display]
// --own-display (Linux) starts a private Xvfb for the run, so that no other client's windows change
// the window count. Exit code 0 when every iteration is clean, 1 otherwise.
//
// torvex-scan-host BUNDLE --play SECONDS [--closed | --scale S] (Linux) instead plays one instance
// for that long, audio on a thread of its own, with the editor open at content scale S or closed:
// the host whose CPU time bench/editor_cpu.py --native-host measures.
//
// torvex-scan-host BUNDLE --call-orders [--row NAME[,NAME...]] runs the call orders real hosts make
// (CallOrders.cpp), one PASS or FAIL line per row.

#include "CallOrders.h"
#include "ProcessCost.h"
#include "Vst3Host.h"

#include "StrictNumber.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <random>
#include <thread>

namespace
{
using namespace torvex::scan;

constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 512;
// Blocks processed before the editor opens, while it is open (one per tick) and after it closes.
constexpr int blocksBefore = 4;
constexpr int blocksAfter = 4;
// How long the editor stays open: long enough for the editor's 30 Hz timer to fire several times.
constexpr auto editorOpenTime = std::chrono::milliseconds (300);
// A detached thread that has returned from its last function may still be listed for a moment while
// the system tears it down; it is no longer running the module's code. Waiting this long for the
// count to settle still catches any thread that keeps running.
constexpr auto threadSettleLimit = std::chrono::milliseconds (2000);

struct AudioBlocks
{
    std::vector<float> inLeft = std::vector<float> (blockSize), inRight = std::vector<float> (blockSize);
    std::vector<float> outLeft = std::vector<float> (blockSize), outRight = std::vector<float> (blockSize);
    float* inputs[2] = { inLeft.data(), inRight.data() };
    float* outputs[2] = { outLeft.data(), outRight.data() };
    long long position = 0;
    double peakOut = 0.0;
    bool finite = true;
    bool noise = false;
    std::minstd_rand random { 42 };

    // A 220 Hz sine at -12 dBFS, or noise peaking near -6 dBFS (a level that moves on every block,
    // as music's does).
    void process (Vst::IAudioProcessor& processor)
    {
        for (int32 i = 0; i < blockSize; ++i)
        {
            const auto value =
                noise ? 0.5f * (2.0f * static_cast<float> (random()) / static_cast<float> (random.max()) - 1.0f)
                      : static_cast<float> (0.25 * std::sin (2.0 * 3.14159265358979 * 220.0 *
                                                             static_cast<double> (position + i) / sampleRate));
            inLeft[static_cast<size_t> (i)] = value;
            inRight[static_cast<size_t> (i)] = value;
        }
        position += blockSize;

        processBuffers (processor, inputs, 2, outputs, 2, blockSize);

        for (const auto* channel : { &outLeft, &outRight })
            for (const auto sample : *channel)
            {
                finite = finite && std::isfinite (sample);
                peakOut = std::max (peakOut, static_cast<double> (std::fabs (sample)));
            }
    }
};

struct IterationReport
{
    double milliseconds = 0.0;
    Clock::time_point editorStart {}, editorEnd {};
    int editorDispatches = 0;
    int peakThreads = 0;
    int peakWindows = 0;
    int runLoopHandlers = 0, runLoopTimers = 0;
    bool editorOpened = false;
    int editorChildWindows = 0;
};

void instantiateAndUse (IPluginFactory& factory, Host& host, Findings& findings, IterationReport& report)
{
    Instance instance;
    createInstance (factory, host, findings, instance);
    startProcessing (instance, { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate }, findings);
    auto* processor = instance.processor;
    auto* controller = instance.controller;
    report.peakThreads = threadCount();
    AudioBlocks audio;

    if (processor != nullptr)
        for (int i = 0; i < blocksBefore; ++i)
            audio.process (*processor);

    if (controller != nullptr)
    {
        report.editorStart = Clock::now();
        auto* view = controller->createView (Vst::ViewType::kEditor);

        if (findings.expect (view != nullptr, "the controller created no editor view"))
        {
            EditorWindow window (host.frame);
            findings.expect (window.created(), "the host could not create its window");
            findings.expect (view->isPlatformTypeSupported (EditorWindow::platform()) == kResultTrue,
                             std::string ("the view does not support ") + EditorWindow::platform());
            view->setFrame (&host.frame);

            if (findings.expect (view->attached (window.parent(), EditorWindow::platform()) == kResultOk,
                                 "attaching the view failed"))
            {
                ViewRect size;
                if (view->getSize (&size) == kResultOk)
                    host.frame.resizeView (view, &size);

                report.editorDispatches =
                    window.pump (std::chrono::duration_cast<std::chrono::milliseconds> (editorOpenTime),
                                 [&]
                                 {
                                     if (processor != nullptr)
                                         audio.process (*processor);
                                     report.peakThreads = std::max (report.peakThreads, threadCount());
#ifdef _WIN32
                                     report.peakWindows =
                                         std::max (report.peakWindows, static_cast<int> (processWindows().size()));
#endif
                                 });
                report.editorOpened = true;
#ifndef _WIN32
                // JUCE's editor is driven only through the run loop: it must have registered there.
                report.runLoopHandlers = host.frame.registeredHandlers();
                report.runLoopTimers = host.frame.registeredTimers();
                findings.expect (report.runLoopHandlers + report.runLoopTimers > 0,
                                 "the editor registered nothing with the host's run loop");
#endif
                report.editorChildWindows = window.childWindows();
                findings.expect (report.editorChildWindows > 0, "the editor put no window into the host's");
                findings.expect (report.editorDispatches > 0, "the editor's window got no events while open");
                findings.expect (view->removed() == kResultOk, "removing the view failed");
            }

            view->setFrame (nullptr);
            view->release();
        }
        report.editorEnd = Clock::now();

#ifndef _WIN32
        std::string left;
        findings.expect (host.frame.empty (left), "after the editor closed: " + left);
#endif
    }

    if (processor != nullptr)
    {
        for (int i = 0; i < blocksAfter; ++i)
            audio.process (*processor);

        findings.expect (audio.finite, "the output held a NaN or an infinity");
        // The input is -12 dBFS; the defaults colour it but never silence it.
        findings.expect (audio.peakOut > 0.01,
                         "the output stayed silent (peak " + std::to_string (audio.peakOut) + ")");
    }

    releaseInstance (instance);
}

#ifndef _WIN32
// ---- Playing: one instance for a while, as a DAW's session plays it ----

// Audio runs on a thread of its own in real-time blocks of noise while the UI thread sleeps in the
// run loop, with the editor open in this host's window (at a content scale) or closed. This host's
// window and loop poll for nothing, as a DAW's own UI does not on the editor's behalf, so the CPU
// time the open editor adds to the process (bench/editor_cpu.py --native-host) is the editor's own.
void play (IPluginFactory& factory,
           Host& host,
           std::chrono::milliseconds duration,
           bool withEditor,
           float contentScale,
           Findings& findings)
{
    Instance instance;
    createInstance (factory, host, findings, instance);
    startProcessing (instance, { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate }, findings);

    if (instance.processor != nullptr)
    {
        std::atomic<bool> stop { false };
        AudioBlocks audio;
        audio.noise = true;
        std::thread audioThread (
            [&]
            {
                const auto block = std::chrono::duration_cast<Clock::duration> (
                    std::chrono::duration<double> (static_cast<double> (blockSize) / sampleRate));

                for (auto next = Clock::now() + block; ! stop; next += block)
                {
                    audio.process (*instance.processor);
                    std::this_thread::sleep_until (next);
                }
            });

        const auto end = Clock::now() + duration;
        auto* view = withEditor && instance.controller != nullptr
                         ? instance.controller->createView (Vst::ViewType::kEditor)
                         : nullptr;

        if (view != nullptr)
        {
            EditorWindow window (host.frame);
            view->setFrame (&host.frame);

            // As a host on a scaled screen does, before the view is shown.
            if (auto* scaling = queryAs<IPlugViewContentScaleSupport> (view, IPlugViewContentScaleSupport_iid))
            {
                scaling->setContentScaleFactor (contentScale);
                scaling->release();
            }

            if (findings.expect (view->attached (window.parent(), EditorWindow::platform()) == kResultOk,
                                 "attaching the view failed"))
            {
                ViewRect size;
                if (view->getSize (&size) == kResultOk)
                    host.frame.resizeView (view, &size);

                host.frame.runUntil (end);
                findings.expect (window.childWindows() > 0, "the editor put no window into the host's");
                findings.expect (host.frame.registeredHandlers() > 0,
                                 "the editor registered nothing with the host's run loop");
                view->removed();
            }

            view->setFrame (nullptr);
            view->release();
        }
        else
        {
            findings.expect (! withEditor, "the controller created no editor view");
            std::this_thread::sleep_until (end);
        }

        stop = true;
        audioThread.join();
        findings.expect (audio.finite, "the output held a NaN or an infinity");
    }

    releaseInstance (instance);
}
#endif

struct Baseline
{
    int threads = 0;
    int descriptors = 0;
    int topLevelWindows = 0;
    std::vector<std::string> libraries;
#ifdef _WIN32
    std::vector<std::string> windows;
#endif
};

Baseline measureBaseline()
{
    Baseline baseline;
    baseline.threads = threadCount();
    baseline.descriptors = openDescriptors();
    baseline.topLevelWindows = DisplayGuard::topLevelWindows();
    baseline.libraries = loadedLibraries();
#ifdef _WIN32
    baseline.windows = processWindows();
#endif
    return baseline;
}

// What must be true once the library is unloaded; `settleMs` reports how long threads took to go.
void checkNothingLeft (const std::string& modulePath,
                       const Baseline& baseline,
                       const Host& host,
                       uint32 frameReferencesBefore,
                       const IterationReport& report,
                       Findings& findings,
                       double& settleMs)
{
    findings.expect (! libraryStillLoaded (modulePath), "the library is still loaded after the unload");

    const auto start = Clock::now();
    while (threadCount() > baseline.threads && Clock::now() - start < threadSettleLimit)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    settleMs = millisecondsSince (start);

    if (! findings.expect (threadCount() == baseline.threads,
                           "threads: " + std::to_string (threadCount()) + " after the unload, " +
                               std::to_string (baseline.threads) + " before the first load"))
    {
        for (const auto& name : threadNames())
            findings.fail ("  thread " + name);
    }

    findings.expect (openDescriptors() == baseline.descriptors,
                     "file descriptors: " + std::to_string (openDescriptors()) + " after the unload, " +
                         std::to_string (baseline.descriptors) + " before the first load");

    const auto windows = DisplayGuard::topLevelWindows();
    findings.expect (windows == baseline.topLevelWindows,
                     "top-level X windows: " + std::to_string (windows) + " after the unload, " +
                         std::to_string (baseline.topLevelWindows) + " before the first load");
#ifdef _WIN32
    const auto now = processWindows();
    if (now != baseline.windows)
    {
        std::string listed;
        for (const auto& name : now)
            listed += " [" + name + "]";
        findings.fail ("windows of this process: " + std::to_string (now.size()) + " after the unload (" + listed +
                       " ), " + std::to_string (baseline.windows.size()) + " before the first load");
    }
#endif

    findings.expect (host.application.references() == 1,
                     "the module kept " + std::to_string (host.application.references() - 1) +
                         " references to the host application");
    findings.expect (host.componentHandler.references() == 1,
                     "the module kept " + std::to_string (host.componentHandler.references() - 1) +
                         " references to the component handler");
    const auto frameReferencesKept = host.frame.references() - frameReferencesBefore;
    const auto knownFrameLeak = report.editorOpened ? juceFrameReferencesLeakedPerEditor : 0;
    findings.expect (frameReferencesKept == 0 || frameReferencesKept == knownFrameLeak,
                     "the module kept " + std::to_string (frameReferencesKept) +
                         " references to the plug frame (JUCE 7.0.5 is known to keep " +
                         std::to_string (knownFrameLeak) + ")");

    const auto libraries = loadedLibraries();
    for (const auto& library : libraries)
        if (! std::binary_search (baseline.libraries.begin(), baseline.libraries.end(), library))
            findings.fail ("still loaded after the unload: " + library);

#ifndef _WIN32
    findings.expect (hostXErrors == 0, "the host's own X requests failed " + std::to_string (hostXErrors) + " times");
#endif
}

long residentKilobytes()
{
#ifdef _WIN32
    return 0;
#else
    long kilobytes = 0;
    if (auto* status = std::fopen ("/proc/self/status", "r"))
    {
        char line[256];
        while (std::fgets (line, sizeof (line), status) != nullptr)
            if (std::strncmp (line, "VmRSS:", 6) == 0)
                kilobytes = std::atol (line + 6);
        std::fclose (status);
    }
    return kilobytes;
#endif
}

} // namespace

int main (int argc, char** argv)
{
    std::string bundle;
    int iterations = 50;
    bool ownDisplay = false;
    double playSeconds = 0.0;
    bool editorClosed = false;
    double contentScale = 1.0;
    bool callOrders = false;
    std::string row;
    bool processCost = false;
    std::string against;
    const auto usage = [&]
    {
        std::printf ("usage: %s BUNDLE [--iterations N] [--own-display]\n"
                     "       %s BUNDLE --play SECONDS [--closed | --scale S] [--own-display]   (Linux)\n"
                     "       %s BUNDLE --call-orders [--row NAME[,NAME...]] [--own-display]\n"
                     "       %s BUNDLE --process-cost [--against BUNDLE]\n",
                     argv[0],
                     argv[0],
                     argv[0],
                     argv[0]);
        return 2;
    };

    for (int i = 1; i < argc; ++i)
    {
        const std::string argument = argv[i];
        const auto hasValue = i + 1 < argc;
        if (argument == "--iterations" && hasValue)
        {
            double count = 0.0;
            if (! torvex::parseStrictNumber (argv[++i], count, torvex::NumberForm::whole) || count < 1.0 ||
                count > 100000.0)
                return usage();
            iterations = static_cast<int> (count);
        }
        else if (argument == "--own-display")
            ownDisplay = true;
        else if (argument == "--play" && hasValue)
        {
            if (! torvex::parseStrictNumber (argv[++i], playSeconds))
                return usage();
        }
        else if (argument == "--closed")
            editorClosed = true;
        else if (argument == "--scale" && hasValue)
        {
            if (! torvex::parseStrictNumber (argv[++i], contentScale))
                return usage();
        }
        else if (argument == "--call-orders")
            callOrders = true;
        else if (argument == "--row" && hasValue)
            row = argv[++i];
        else if (argument == "--process-cost")
            processCost = true;
        else if (argument == "--against" && hasValue)
            against = argv[++i];
        else if (bundle.empty() && argument.rfind ("--", 0) != 0)
            bundle = argument;
        else
            return usage();
    }

    if (bundle.empty() || playSeconds < 0.0 || playSeconds > 3600.0 || ! (contentScale >= 0.5 && contentScale <= 4.0) ||
        (! row.empty() && ! callOrders) || (callOrders && playSeconds > 0.0) || (! against.empty() && ! processCost) ||
        (processCost && (callOrders || playSeconds > 0.0)))
        return usage();

    // The build passes the bundle as a path with ".." in it; its name is the last real component.
    const auto binaryOf = [] (std::string path)
    {
#ifdef _WIN32
        char full[MAX_PATH];
        if (GetFullPathNameA (path.c_str(), MAX_PATH, full, nullptr) > 0)
            path = full;
#else
        char full[PATH_MAX];
        if (realpath (path.c_str(), full) != nullptr)
            path = full;
#endif
        while (path.size() > 1 && (path.back() == '/' || path.back() == '\\'))
            path.pop_back();
        return moduleBinaryPath (path, bundleName (path));
    };
    const auto modulePath = binaryOf (bundle);
    std::setvbuf (stdout, nullptr, _IONBF, 0);

    DisplayGuard display;
    if (! display.start (ownDisplay))
        return 1;

    if (callOrders)
        return runCallOrders (modulePath, row);

    if (processCost)
        return runProcessCost (modulePath, against.empty() ? std::string() : binaryOf (against));

    Host host;

    if (playSeconds > 0.0)
    {
#ifdef _WIN32
        static_cast<void> (editorClosed);
        std::printf ("--play is for Linux hosts\n");
        return 2;
#else
        Findings findings;
        const auto played = withModule (modulePath,
                                        findings,
                                        [&] (IPluginFactory& factory)
                                        {
                                            play (factory,
                                                  host,
                                                  std::chrono::milliseconds (static_cast<long> (playSeconds * 1000.0)),
                                                  ! editorClosed,
                                                  static_cast<float> (contentScale),
                                                  findings);
                                        });
        std::printf ("played %.1f s with the editor %s: %s\n",
                     playSeconds,
                     editorClosed ? "closed" : "open",
                     played && findings.problems.empty() ? "clean" : "FAILED");
        for (const auto& problem : findings.problems)
            std::printf ("    %s\n", problem.c_str());
        return played && findings.problems.empty() ? 0 : 1;
#endif
    }
    const auto baseline = measureBaseline();
#ifdef _WIN32
    std::printf ("module %s\nbaseline: %d threads, %d top-level and message-only windows of this process\n",
                 modulePath.c_str(),
                 baseline.threads,
                 static_cast<int> (baseline.windows.size()));
#else
    std::printf ("module %s\nbaseline: %d threads, %d file descriptors, %d top-level X windows\n",
                 modulePath.c_str(),
                 baseline.threads,
                 baseline.descriptors,
                 baseline.topLevelWindows);
#endif

    const auto firstKilobytes = residentKilobytes();
    long afterFirstKilobytes = 0;
    int failedIterations = 0;
    double totalMs = 0.0, slowestMs = 0.0, slowestSettleMs = 0.0;
    const auto runStart = Clock::now();

    for (int iteration = 1; iteration <= iterations; ++iteration)
    {
        Findings findings;
        IterationReport report;
        const auto start = Clock::now();
        const auto frameReferencesBefore = host.frame.references();

        if (! withModule (modulePath,
                          findings,
                          [&] (IPluginFactory& factory) { instantiateAndUse (factory, host, findings, report); }))
            return 1;

        report.milliseconds = millisecondsSince (start);
        double settleMs = 0.0;
        checkNothingLeft (modulePath, baseline, host, frameReferencesBefore, report, findings, settleMs);

        totalMs += report.milliseconds;
        slowestMs = std::max (slowestMs, report.milliseconds);
        slowestSettleMs = std::max (slowestSettleMs, settleMs);
        if (iteration == 1)
            afterFirstKilobytes = residentKilobytes();

        const auto toEditor = std::chrono::duration<double, std::milli> (report.editorStart - start).count();
        const auto inEditor = std::chrono::duration<double, std::milli> (report.editorEnd - report.editorStart).count();
        std::printf ("iteration %2d: %7.1f ms (%.0f to the editor, %.0f in it, %.0f after), editor %d events, %d child "
                     "windows, up to %d threads; back to %d "
                     "after %.1f ms: %s\n",
                     iteration,
                     report.milliseconds,
                     toEditor,
                     inEditor,
                     report.milliseconds - toEditor - inEditor,
                     report.editorDispatches,
                     report.editorChildWindows,
                     report.peakThreads,
                     threadCount(),
                     settleMs,
                     findings.problems.empty() ? "clean" : "LEAKED OR FAILED");

        for (const auto& problem : findings.problems)
            std::printf ("    %s\n", problem.c_str());

#ifdef _WIN32
        std::printf ("    up to %d top-level and message-only windows of this process while the editor was open\n",
                     report.peakWindows);
#else
        std::printf ("    while the editor was open: %d descriptors and %d timers registered with the run loop\n",
                     report.runLoopHandlers,
                     report.runLoopTimers);
#endif
        if (! findings.problems.empty())
            ++failedIterations;
    }

    std::printf ("%d iterations in %.1f s: %.1f ms each on average, slowest %.1f ms; threads settled within %.1f ms\n",
                 iterations,
                 millisecondsSince (runStart) / 1000.0,
                 totalMs / iterations,
                 slowestMs,
                 slowestSettleMs);
    if (firstKilobytes > 0)
        std::printf ("resident memory: %ld kB before, %ld kB after the first, %ld kB after the last iteration\n",
                     firstKilobytes,
                     afterFirstKilobytes,
                     residentKilobytes());

#ifndef _WIN32
    if (xErrors > 0)
        std::printf ("X errors reported to the host's handler: %d (last: code %d, request %d.%d)\n",
                     xErrors,
                     lastXError.error_code,
                     lastXError.request_code,
                     lastXError.minor_code);
#endif
    if (host.frame.references() > 1)
        std::printf ("references to the host's frame never released (JUCE 7.0.5's run loop look-up): %u\n",
                     host.frame.references() - 1);
    std::printf ("scan: %d of %d iterations clean\n", iterations - failedIterations, iterations);
    return failedIterations == 0 ? 0 : 1;
}
