#pragma once

#include "HostCore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace torvex::host::test
{

inline juce::File bundleFile()
{
    return juce::File (std::filesystem::weakly_canonical (TORVEX_BUNDLE_PATH).string());
}

// A fresh instance of the built bundle, created through JUCE's VST 3 hosting.
class HostedPlugin : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const auto result = loadPlugin (bundleFile(), plugin);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    juce::AudioPluginInstance& instance() { return *plugin.instance; }

    void set (const juce::StringArray& settings)
    {
        const auto result = applySettings (instance(), settings);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    LoadedPlugin plugin;
};

// Deterministic stereo test signal: a decaying 220 Hz tone under noise, loud enough to compress.
inline juce::AudioBuffer<float> makeTestSignal (int channels, int samples)
{
    juce::AudioBuffer<float> audio (channels, samples);
    juce::Random random (1234);

    for (int i = 0; i < samples; ++i)
    {
        const auto tone = 0.6f * std::sin (6.2831853f * 220.0f * static_cast<float> (i) / 48000.0f);

        for (int ch = 0; ch < channels; ++ch)
            audio.setSample (ch, i, tone + 0.2f * (random.nextFloat() * 2.0f - 1.0f));
    }

    return audio;
}

} // namespace torvex::host::test
