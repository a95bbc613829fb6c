#include "TorvexProcessor.h"

#include "dsp/Decibels.h"
#include "editor/TorvexEditor.h"
#include "presets/PresetNames.h"

namespace torvex
{

TorvexProcessor::TorvexProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    , parameters (*this, nullptr, "BrannowayTorvexState", createParameterLayout())
{
}

TorvexProcessor::~TorvexProcessor() = default;

const juce::String TorvexProcessor::getName() const
{
    return "Brannoway Torvex";
}

void TorvexProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    signalPath.prepare ({ sampleRate, getTotalNumInputChannels(), maximumExpectedSamplesPerBlock });
    setLatencySamples (signalPath.getLatencySamples());
    reset();
}

void TorvexProcessor::reset()
{
    signalPath.reset (readSettings (false));
    processedSinceReset.store (false);
    settingsRestored.store (false);
    inputMeter.exchange (0.0f);
    outputMeter.exchange (0.0f);
    gainReductionMeter.exchange (0.0f);
}

PathSettings TorvexProcessor::readSettings (bool bypassedByHost) const noexcept
{
    PathSettings settings;
    settings.engaged = ! (bypassedByHost || switchIsOnFromRaw (parameterHandles.rawValue (Parameter::bypass)));
    settings.choice = choiceIndexFromRaw (Parameter::oversampling, parameterHandles.rawValue (Parameter::oversampling));
    settings.character = choiceIndexFromRaw (Parameter::character, parameterHandles.rawValue (Parameter::character));

    for (size_t i = 0; i < characterAmounts.size(); ++i)
        settings.amounts[i] = parameterHandles.rawValue (characterAmounts[i]) * 0.01f;

    settings.mix = parameterHandles.rawValue (Parameter::mix) * 0.01f;
    settings.outputGain = decibelsToGain (parameterHandles.rawValue (Parameter::output));
    return settings;
}

void TorvexProcessor::processInternal (juce::AudioBuffer<float>& buffer, bool bypassedByHost)
{
    juce::ScopedNoDenormals noDenormals;

    if (! signalPath.isPrepared())
        return;

    const auto numChannels = getTotalNumInputChannels();

    // The paths and buffers were built for the channel count of the last prepare; a block with any
    // other count cannot be processed without reading or writing past them.
    if (numChannels < 1 || numChannels > maxChannels || numChannels != signalPath.getPreparedChannels() ||
        buffer.getNumChannels() < numChannels)
    {
        buffer.clear();
        return;
    }

    for (int ch = numChannels; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, buffer.getNumSamples());

    // A state or preset restored after prepare or reset but before the first block (LV2 hosts
    // restore one after instantiating) is heard at once: nothing has been heard to fade from.
    if (! processedSinceReset.exchange (true) && settingsRestored.exchange (false))
        signalPath.reset (readSettings (false));

    const auto peaks =
        signalPath.process (buffer.getArrayOfWritePointers(), buffer.getNumSamples(), readSettings (bypassedByHost));
    foldIntoMeter (inputMeter, peaks.input);
    foldIntoMeter (outputMeter, peaks.output);
    foldIntoMeter (gainReductionMeter, peaks.gainReductionDb);
}

void TorvexProcessor::releaseResources()
{
    // Buffers and oversamplers stay allocated: a host may resume without a new prepare.
}

void TorvexProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInternal (buffer, false);
}

void TorvexProcessor::processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    processInternal (buffer, true);
}

double TorvexProcessor::getTailLengthSeconds() const
{
    return 0.1;
}

bool TorvexProcessor::acceptsMidi() const
{
    return false;
}

bool TorvexProcessor::producesMidi() const
{
    return false;
}

juce::AudioProcessorParameter* TorvexProcessor::getBypassParameter() const
{
    // JUCE's LV2 client ties the host bypass parameter to the lv2:enabled port: it writes the port
    // into the parameter on every block, from the audio thread, with listener notifications, which
    // would override the BYPASS button, its automation and the saved state. Without one the client
    // sends a disabled plug-in through processBlockBypassed, the same latency-keeping ramp a VST 3
    // host's bypass gets, and Bypass stays an ordinary LV2 parameter.
    if (wrapperType == wrapperType_LV2)
        return nullptr;

    return &parameterHandles[Parameter::bypass];
}

juce::AudioProcessorEditor* TorvexProcessor::createEditor()
{
    return new TorvexEditor (*this);
}

bool TorvexProcessor::hasEditor() const
{
    return true;
}

int TorvexProcessor::getNumPrograms()
{
    return 1;
}

int TorvexProcessor::getCurrentProgram()
{
    return 0;
}

// The one program is the defaults. Only an LV2 host reaches this, through the "Default" preset
// JUCE's LV2 client lists for it; a VST 3 host gets no program change for a single program.
void TorvexProcessor::setCurrentProgram (int index)
{
    if (index != 0)
        return;

    for (auto* parameter : getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue());

    settingsRestored.store (true);
    presets.presetLoaded (defaultPresetName);
}

const juce::String TorvexProcessor::getProgramName (int)
{
    return "Default";
}

void TorvexProcessor::changeProgramName (int, const juce::String&) {}

bool TorvexProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

ParameterValues TorvexProcessor::currentValues() const noexcept
{
    return parameterHandles.currentValues();
}

ParameterValues TorvexProcessor::defaultValues() const
{
    return defaultParameterValues();
}

ParameterValues TorvexProcessor::valuesOf (const FactoryPreset& preset) const
{
    return presetValues (preset);
}

void TorvexProcessor::applyValues (const ParameterValues& values)
{
    parameterHandles.apply (values);
}

// JUCE's VST 3 client derives the component's class id from these four words.
juce::String TorvexProcessor::vst3ClassId()
{
    juce::String id;

    for (auto word : { 0xABCDEF01u,
                       0x9182FAEBu,
                       static_cast<juce::uint32> (JucePlugin_ManufacturerCode),
                       static_cast<juce::uint32> (JucePlugin_PluginCode) })
        id << juce::String::toHexString (static_cast<juce::int64> (word)).paddedLeft ('0', 8).toUpperCase();

    return id;
}

void TorvexProcessor::foldIntoMeter (std::atomic<float>& meter, float value) noexcept
{
    auto loaded = meter.load();

    while (value > loaded && ! meter.compare_exchange_weak (loaded, value))
    {
    }
}

} // namespace torvex

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new torvex::TorvexProcessor();
}
