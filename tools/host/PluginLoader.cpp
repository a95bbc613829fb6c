#include "PluginLoader.h"
#include "BundleFactory.h"
#include "MessageLoop.h"
#include "Vst3Interfaces.h"

namespace torvex::host
{

juce::Result loadPlugin (const juce::File& bundle, LoadedPlugin& plugin, double sampleRate, int blockSize)
{
    if (auto check = checkBundle (bundle); check.failed())
        return check;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
#if JUCE_WINDOWS
    // JUCE 7.0.5's Windows VST 3 hosting loads the module DLL itself, not the bundle folder.
    format.findAllTypesForFile (found, moduleBinaryOf (bundle).getFullPathName());
#else
    format.findAllTypesForFile (found, bundle.getFullPathName());
#endif

    if (found.isEmpty())
        return juce::Result::fail ("the bundle registers no audio effect class: " + bundle.getFullPathName());

    // Only the first class found is used. The description is copied because the array owns its
    // entries, and it stays filled in even if creating the instance then fails.
    plugin.description = *found.getFirst();

    juce::String error;
    plugin.instance = format.createInstanceFromDescription (plugin.description, sampleRate, blockSize, error);

    if (plugin.instance == nullptr)
        return juce::Result::fail ("cannot create an instance: " +
                                   (error.isEmpty() ? juce::String ("unknown reason") : error));

    return juce::Result::ok();
}

int queryComponentLatency (juce::AudioPluginInstance& instance)
{
    // The pointer stays null when the instance offers no VST 3 client, and the caller then falls
    // back to JUCE's latency figure.
    struct ComponentFinder : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { pointer = client.getIComponentPtr(); }
        void* pointer = nullptr;
    } finder;

    instance.getExtensions (finder);
    auto* component = static_cast<Steinberg::Vst::IComponent*> (finder.pointer);

    if (component == nullptr)
        return instance.getLatencySamples();

    Steinberg::Vst::IAudioProcessor* processor = nullptr;

    if (component->queryInterface (Steinberg::Vst::IAudioProcessor_iid, reinterpret_cast<void**> (&processor)) !=
            Steinberg::kResultOk ||
        processor == nullptr)
        return instance.getLatencySamples();

    // A successful queryInterface adds a reference, which must be released once the latency is
    // read; the component pointer was only borrowed and is not released.
    const auto latency = static_cast<int> (processor->getLatencySamples());
    processor->release();
    return latency;
}

int prepareInstance (juce::AudioPluginInstance& instance, double sampleRate, int blockSize, int settleMs)
{
    instance.prepareToPlay (sampleRate, blockSize);
    const auto latency = queryComponentLatency (instance);
    const auto deadline = juce::Time::getMillisecondCounter() + static_cast<juce::uint32> (settleMs);

    while (instance.getLatencySamples() != latency && juce::Time::getMillisecondCounter() < deadline)
        dispatchMessagesFor (5);

    return latency;
}

std::vector<LayoutCase> layoutCases()
{
    return {
        { "mono->mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono() },
        { "stereo->stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo() },
        { "mono->stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo() },
        { "stereo->mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono() },
        { "disabled->stereo", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo() },
        { "5.1->5.1", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1() },
    };
}

bool acceptsLayout (juce::AudioPluginInstance& instance, const LayoutCase& layoutCase)
{
    if (instance.getBusCount (true) < 1 || instance.getBusCount (false) < 1)
        return false;

    // Only the first input and output bus are replaced in this copy; further buses, such as a side
    // chain, keep their present layout.
    auto layout = instance.getBusesLayout();
    layout.inputBuses.getReference (0) = layoutCase.input;
    layout.outputBuses.getReference (0) = layoutCase.output;

    // The plug-in is asked through setBusArrangements; the instance must not be active then.
    instance.releaseResources();
    return instance.checkBusesLayoutSupported (layout);
}

} // namespace torvex::host
