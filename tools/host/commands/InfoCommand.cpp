#include "BundleFactory.h"
#include "Command.h"

#include <sstream>

namespace torvex::host::cli
{

namespace
{

// Cardinality and flags stay plain numbers here, while the text form prints the cardinality in
// hexadecimal.
juce::var factoryAsJson (const FactoryRecord& factory)
{
    juce::Array<juce::var> classes;

    for (const auto& c : factory.classes)
        classes.add (jsonObject ({ { "category", c.category },
                                   { "subCategories", c.subCategories },
                                   { "name", c.name },
                                   { "vendor", c.vendor },
                                   { "version", c.version },
                                   { "sdkVersion", c.sdkVersion },
                                   { "classId", c.classId },
                                   { "cardinality", c.cardinality },
                                   { "classFlags", static_cast<int> (c.classFlags) } }));

    return jsonObject ({ { "vendor", factory.vendor },
                         { "url", factory.url },
                         { "email", factory.email },
                         { "flags", factory.flags },
                         { "classes", classes } });
}

// Quoting keeps an empty field visible, as a pair of quotes.
std::string factoryAsText (const FactoryRecord& factory)
{
    std::ostringstream text;
    text << "factory: vendor " << factory.vendor.quoted() << ", url " << factory.url.quoted() << ", email "
         << factory.email.quoted() << ", flags " << factory.flags << "\n";

    for (const auto& c : factory.classes)
        text << "  class " << c.category.quoted() << ": name " << c.name.quoted() << ", sub-categories "
             << c.subCategories.quoted() << ", vendor " << c.vendor.quoted() << ", version " << c.version.quoted()
             << ", sdk " << c.sdkVersion.quoted() << ", cardinality 0x" << juce::String::toHexString (c.cardinality)
             << ", flags " << static_cast<int> (c.classFlags) << ", cid " << c.classId << "\n";

    return text.str();
}

} // namespace

Outcome runInfo (const Invocation& invocation)
{
    const auto bundle = invocation.file (0);

    // A bundle whose factory cannot be read fails here, before an instance is created.
    FactoryRecord factory;
    check (readFactory (bundle, factory));

    LoadedPlugin plugin;
    check (loadPlugin (bundle, plugin));
    auto& instance = *plugin.instance;
    const auto& description = plugin.description;

    // Has to be read before the layout and prepare calls below, or it would no longer show the
    // state as loaded.
    const auto latencyBeforePrepare = instance.getLatencySamples();

    // A vector of pairs keeps the order of layoutCases for both report forms. The probing is done
    // before the stereo layout is set for the latency measurement.
    std::vector<std::pair<juce::String, bool>> layouts;
    for (const auto& layoutCase : layoutCases())
        layouts.emplace_back (layoutCase.label, acceptsLayout (instance, layoutCase));

    // Starts from the current layout and replaces bus 0 on each side, so further buses keep the
    // channel sets they have.
    auto stereo = instance.getBusesLayout();
    stereo.inputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    stereo.outputBuses.getReference (0) = juce::AudioChannelSet::stereo();
    instance.setBusesLayout (stereo);
    // Two readings of the same prepared state: the value prepareInstance returns and the one
    // JUCE's instance holds. Both are taken before releaseResources so that a difference between
    // them shows in the report.
    const auto latencyAfterPrepare = prepareInstance (instance, 48000.0, 512);
    const auto hostCachedLatency = instance.getLatencySamples();
    instance.releaseResources();

    juce::StringArray programs;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        programs.add (instance.getProgramName (i));

    const auto parameters = describeParameters (instance);
    // Padded to eight digits, so an id of 0x1a2b prints as 00001a2b.
    const auto uniqueId = juce::String::toHexString (description.uniqueId).paddedLeft ('0', 8);

    // The var made from this pointer in the fields below takes ownership. Properties are keyed by
    // label, so two cases with one label would merge here yet print as two lines in the text.
    auto* layoutObject = new juce::DynamicObject();
    for (const auto& [label, accepted] : layouts)
        layoutObject->setProperty (label, accepted);

    Outcome outcome;
    outcome.fields = jsonObject ({ { "bundle", bundle.getFullPathName() },
                                   { "name", description.name },
                                   { "vendor", description.manufacturerName },
                                   { "version", description.version },
                                   { "category", description.category },
                                   { "uniqueId", uniqueId },
                                   { "instanceName", instance.getName() },
                                   { "factory", factoryAsJson (factory) },
                                   { "latencyBeforePrepare", latencyBeforePrepare },
                                   { "latencyAt48kHz512", latencyAfterPrepare },
                                   { "latencyHostCached", hostCachedLatency },
                                   { "tailSeconds", instance.getTailLengthSeconds() },
                                   { "programs", programs },
                                   { "hasEditor", instance.hasEditor() },
                                   { "acceptsMidi", instance.acceptsMidi() },
                                   { "producesMidi", instance.producesMidi() },
                                   { "layouts", juce::var (layoutObject) },
                                   { "parameters", parametersAsJson (parameters) } });

    std::ostringstream text;
    text << description.name << " by " << description.manufacturerName << ", version " << description.version << "\n"
         << "  bundle        " << bundle.getFullPathName() << "\n"
         << "  category      " << description.category << "\n"
         << "  unique id     " << uniqueId << "\n"
         << "  latency       " << latencyBeforePrepare << " samples before prepare, " << latencyAfterPrepare
         << " after prepare at 48 kHz / 512 (JUCE host's cached value: " << hostCachedLatency << ")\n"
         << "  tail          " << instance.getTailLengthSeconds() << " s\n"
         << "  programs      " << programs.size() << " (" << programs.joinIntoString (", ", 0, -1).quoted() << ")\n"
         << "  editor        " << (instance.hasEditor() ? "yes" : "no") << "\n"
         << "  midi          in " << (instance.acceptsMidi() ? "yes" : "no") << ", out "
         << (instance.producesMidi() ? "yes" : "no") << "\n";

    // The label column is 18 wide; a longer label pushes its verdict to the right.
    text << "layouts:\n";
    for (const auto& [label, accepted] : layouts)
        text << "  " << label.paddedRight (' ', 18) << (accepted ? "accepted" : "refused") << "\n";

    // The factory and parameter tables follow the summary, each ending in its own newline, so they
    // join without separators.
    outcome.text = text.str() + factoryAsText (factory) + parametersAsText (parameters);
    return outcome;
}

} // namespace torvex::host::cli
