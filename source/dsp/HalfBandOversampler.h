#pragma once

#include "ProcessSpec.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace torvex
{

struct SimdKernels;

// A cascade of 2x half-band FIR stages, up and down, that reproduces JUCE's
// dsp::Oversampling with equiripple half-band filters and integer latency: the same filters, the
// same summation order and the same Thiran fractional delay after the last down stage, so the
// latency is identical. Each stage runs polyphase (only the nonzero taps, each symmetric pair
// added before its multiply) over contiguous history, several outputs at a time in vector code.
// Memory is allocated only in prepare.
class HalfBandOversampler
{
public:
    // One 2x stage: the full odd-length symmetric impulse responses of its up and down filters,
    // as the filter design returns them.
    struct StageDesign
    {
        std::vector<float> up;
        std::vector<float> down;
    };

    // The given stages for the spec's channels and blocks (at the rate before up-sampling), on the
    // given kernels (the product's are cpuKernels()).
    void prepare (const ProcessSpec& spec, const std::vector<StageDesign>& stages, const SimdKernels& kernelSet);
    void reset() noexcept;

    int getFactor() const noexcept { return 1 << static_cast<int> (stages.size()); }
    // JUCE's figure, computed with JUCE's single-precision arithmetic.
    float getLatencyInSamples() const noexcept { return latency + fractionalDelay; }
    // The same, a whole number: the fractional delay after the last down stage rounds the filters'
    // latency up to one.
    int getLatencySamples() const noexcept { return static_cast<int> (std::lround (getLatencyInSamples())); }

    // Up-samples numSamples (at most the spec's maximumBlockSize) of every channel; the result, numSamples times
    // the factor, is at getOversampled() until the next call.
    void processUp (const float* const* in, int numSamples) noexcept;
    float* const* getOversampled() noexcept { return oversampled; }

    // Down-samples the oversampled buffers, as left by the caller, into numSamples of out.
    void processDown (float* const* out, int numSamples) noexcept;

    // Whether all the history the next block reads (each stage's carried input, the fractional
    // delay's state) is +0.0: then silence in gives exact silence out and leaves every filter as it
    // is.
    bool isAtRest() const noexcept;

private:
    struct Branch
    {
        std::vector<float> taps; // the nonzero even taps of the first half, in JUCE's order
        float centreTap = 0.0f;
        int span = 0; // (length - 1) / 2: history the even branch needs
        int centreDelay = 0; // samples by which the centre tap's input lags
    };

    struct Stage
    {
        Branch upFilter, downFilter;
        std::vector<float> upHistory[maxChannels];
        std::vector<float> downEvenHistory[maxChannels];
        std::vector<float> downOddHistory[maxChannels];
        std::vector<float> output[maxChannels]; // this stage's up-sampled signal
        std::vector<float> evenOutputs;
    };

    static Branch makeBranch (const std::vector<float>& impulseResponse);
    // One stage's branches and buffers for blocks of stageInput samples into it.
    static void prepareStage (Stage& stage, const StageDesign& design, size_t stageInput);
    // The whole-sample latency's Thiran fractional delay, from the stages' latency, as JUCE designs it.
    void prepareFractionalDelay() noexcept;
    void upStage (Stage& stage, const float* in, int channel, int numSamples) noexcept;
    void downStage (Stage& stage, float* out, int channel, int numSamples) noexcept;

    const SimdKernels* kernels = nullptr;
    std::vector<Stage> stages;
    int channels = 0;
    float latency = 0.0f;
    float fractionalDelay = 0.0f;
    int thiranDelayInt = 0;
    float thiranDelayFrac = 0.0f;
    float thiranAlpha = 0.0f;
    float thiranHistory[maxChannels][3] {};
    float thiranOutput[maxChannels] {};
    float* oversampled[maxChannels] {};
};

} // namespace torvex
