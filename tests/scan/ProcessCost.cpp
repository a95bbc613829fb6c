// The process-call benchmark of torvex-scan-host: the module's process() as a host calls it,
// client and processor together, in stereo 512-frame blocks at 48 kHz with the default settings.
// Rounds alternate between the modules, so a machine that slows down or speeds up meanwhile
// moves both figures alike.

#include "ProcessCost.h"

#include "Vst3Host.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace torvex::scan
{
namespace
{

constexpr int32 blockFrames = 512;
constexpr double rate = 48000.0;
constexpr int rounds = 40;
constexpr int callsPerRound = 250;
constexpr int warmUpCalls = 200;

struct Timed
{
    std::string name;
    Instance instance;
    std::vector<double> microseconds;
};

// Two tones, as the call orders play.
void fill (std::vector<float>& channel, int ch, long long position)
{
    for (size_t i = 0; i < channel.size(); ++i)
    {
        const auto t = static_cast<double> (position + static_cast<long long> (i)) / rate;
        channel[i] = static_cast<float> (0.45 * std::sin (6.283185307179586 * 220.0 * t + 0.7 * ch) +
                                         0.2 * std::sin (6.283185307179586 * 1750.0 * t));
    }
}

double percentile (std::vector<double> values, double fraction)
{
    std::sort (values.begin(), values.end());
    return values[std::min (values.size() - 1, static_cast<size_t> (fraction * static_cast<double> (values.size())))];
}

double mean (const std::vector<double>& values)
{
    double sum = 0.0;
    for (const auto value : values)
        sum += value;
    return sum / static_cast<double> (values.size());
}

void measure (std::vector<Timed*>& modules)
{
    std::vector<std::vector<float>> in (2, std::vector<float> (blockFrames)), out = in;
    float* inputs[] = { in[0].data(), in[1].data() };
    float* outputs[] = { out[0].data(), out[1].data() };
    long long position = 0;

    const auto call = [&] (Timed& module, bool timed)
    {
        fill (in[0], 0, position);
        fill (in[1], 1, position);
        position += blockFrames;
        const auto start = Clock::now();
        processBuffers (*module.instance.processor, inputs, 2, outputs, 2, blockFrames);
        if (timed)
            module.microseconds.push_back (millisecondsSince (start) * 1000.0);
    };

    for (auto* module : modules)
        for (int i = 0; i < warmUpCalls; ++i)
            call (*module, false);

    for (int round = 0; round < rounds; ++round)
        for (auto* module : modules)
            for (int i = 0; i < callsPerRound; ++i)
                call (*module, true);
}

void print (const Timed& module)
{
    const auto& t = module.microseconds;
    std::printf ("%s: %zu process calls of %d frames: mean %.2f us, median %.2f us, 99th percentile %.2f us, "
                 "worst %.2f us\n",
                 module.name.c_str(),
                 t.size(),
                 blockFrames,
                 mean (t),
                 percentile (t, 0.5),
                 percentile (t, 0.99),
                 percentile (t, 1.0));
}

} // namespace

int runProcessCost (const std::string& modulePath, const std::string& againstPath)
{
    Host host;
    Findings findings;
    Timed module { modulePath, {}, {} }, against { againstPath, {}, {} };
    const Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockFrames, rate };

    const auto run = [&] (IPluginFactory* againstFactory, IPluginFactory& factory)
    {
        std::vector<Timed*> modules;
        createInstance (factory, host, findings, module.instance);
        startProcessing (module.instance, setup, findings);
        modules.push_back (&module);
        if (againstFactory != nullptr)
        {
            createInstance (*againstFactory, host, findings, against.instance);
            startProcessing (against.instance, setup, findings);
            modules.push_back (&against);
        }

        if (findings.problems.empty())
            measure (modules);

        releaseInstance (module.instance);
        releaseInstance (against.instance);
    };

    const auto loaded =
        withModule (modulePath,
                    findings,
                    [&] (IPluginFactory& factory)
                    {
                        if (againstPath.empty())
                            run (nullptr, factory);
                        else
                            withModule (againstPath,
                                        findings,
                                        [&] (IPluginFactory& againstFactory) { run (&againstFactory, factory); });
                    });

    for (const auto& problem : findings.problems)
        std::printf ("FAILED: %s\n", problem.c_str());
    if (! loaded || ! findings.problems.empty())
        return 1;

    print (module);
    if (! againstPath.empty())
    {
        print (against);
        std::printf ("ratio (%s / %s): mean %.3f, median %.3f, 99th percentile %.3f\n",
                     module.name.c_str(),
                     against.name.c_str(),
                     mean (module.microseconds) / mean (against.microseconds),
                     percentile (module.microseconds, 0.5) / percentile (against.microseconds, 0.5),
                     percentile (module.microseconds, 0.99) / percentile (against.microseconds, 0.99));
    }
    return 0;
}

} // namespace torvex::scan
