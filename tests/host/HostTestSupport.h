#pragma once

#include "HostedParameters.h"
#include "PluginLoader.h"
#include "presets/VstPresetFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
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

// A .vstpreset holds "VST3", a version, the class id (32 characters) and the offset of its chunk
// list; then the chunks; then "List", the chunk count and each chunk's id, offset and size.
constexpr size_t presetHeaderBytes = 48;

// Empty when the preset holds no component state.
inline juce::MemoryBlock componentStateOf (const juce::MemoryBlock& preset)
{
    juce::MemoryBlock component;
    readComponentState (preset, component);
    return component;
}

// The same preset with another component state and no controller state.
inline juce::MemoryBlock presetWithComponentState (const juce::MemoryBlock& preset, const juce::MemoryBlock& component)
{
    return makeVstPreset (juce::String (static_cast<const char*> (preset.getData()) + 8, 32), component);
}

// JUCE's binary form of a state's XML: magic number, length of the text, the text, a zero.
inline juce::MemoryBlock binaryXml (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    const auto utf8 = text.toRawUTF8();
    const auto bytes = std::strlen (utf8);
    out.writeInt (static_cast<int> (bytes));
    out.write (utf8, bytes);
    out.writeByte (0);
    return out.getMemoryBlock();
}

} // namespace torvex::host::test
