#include "Lv2TestHost.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace torvex::lv2test
{

namespace
{
constexpr const char* rdfType = "http://www.w3.org/1999/02/22-rdf-syntax-ns#type";
constexpr const char* rdfValue = "http://www.w3.org/1999/02/22-rdf-syntax-ns#value";
constexpr const char* rdfsLabel = "http://www.w3.org/2000/01/rdf-schema#label";

// Room for a block's worth of patch:Set events and for what the plug-in sends back.
constexpr size_t sequenceBytes = 1 << 16;

// A lilv node that frees itself.
struct Node
{
    Node (LilvWorld* world, const std::string& uri)
        : node (lilv_new_uri (world, uri.c_str()))
    {
    }
    ~Node() { lilv_node_free (node); }
    // Two copies would both free the same lilv node.
    Node (const Node&) = delete;
    Node& operator= (const Node&) = delete;

    // Lets a Node be passed straight to lilv calls, which take a const LilvNode*.
    operator const LilvNode*() const { return node; }

    LilvNode* node;
};

// A missing property reads as 0, so a caller cannot tell it from a property stated as 0.
float floatOf (LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    const Node property (world, predicate);
    auto* value = lilv_world_get (world, subject, property, nullptr);
    const auto result = value != nullptr ? lilv_node_as_float (value) : 0.0f;
    lilv_node_free (value);
    return result;
}

std::string stringOf (LilvWorld* world, const LilvNode* subject, const char* predicate)
{
    const Node property (world, predicate);
    auto* value = lilv_world_get (world, subject, property, nullptr);
    // The text is copied into result because the characters belong to value, which is freed on the
    // next line.
    std::string result = value != nullptr ? lilv_node_as_string (value) : "";
    lilv_node_free (value);
    return result;
}
} // namespace

// Both C structs carry this as their handle, and the captureless lambdas turn it back into the
// object. The object therefore has to stay at one address while a plug-in holds the features,
// which is why the class cannot be copied.
UridMap::UridMap()
{
    mapData.handle = this;
    mapData.map = [] (LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*> (handle)->map (uri); };
    unmapData.handle = this;
    unmapData.unmap = [] (LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*> (handle)->unmap (urid); };
}

// A known URI gets its earlier number back and a new one gets the next number, starting at 1,
// since LV2 reserves 0 for no URID. The lock covers the lookup and the insertion together, so two
// threads mapping the same new URI cannot give it two numbers.
LV2_URID UridMap::map (const char* uri)
{
    const std::lock_guard<std::mutex> guard (lock);
    const auto found = ids.find (uri);

    if (found != ids.end())
        return found->second;

    uris.push_back (std::make_unique<std::string> (uri));
    // Taken after the push, so the first URI gets 1 and sits at index 0.
    const auto urid = static_cast<LV2_URID> (uris.size());
    ids.emplace (uri, urid);
    return urid;
}

const char* UridMap::unmap (LV2_URID urid) const
{
    const std::lock_guard<std::mutex> guard (lock);
    // With three URIs mapped, 3 reads uris[2], while 0 and 4 give nullptr. The pointer stays
    // usable after later map calls, because growing the vector moves the unique_ptrs and not the
    // strings they own.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1]->c_str() : nullptr;
}

World::World (const std::string& bundlePath)
    : world (lilv_world_new())
{
    // The slash marks the path as a directory: lilv resolves manifest.ttl and the bundle's other
    // files relative to this URI.
    auto* bundle = lilv_new_file_uri (world, nullptr, (bundlePath + "/").c_str());
    lilv_world_load_bundle (world, bundle);
    lilv_node_free (bundle);
}

World::~World()
{
    lilv_world_free (world);
}

const LilvPlugin* World::findPlugin (const std::string& pluginUri) const
{
    const Node uri (world, pluginUri);
    return lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
}

// The URIs are copied to strings, so the result does not depend on the lilv nodes freed at the
// end.
std::vector<std::string> World::requiredFeatures (const LilvPlugin* plugin) const
{
    std::vector<std::string> result;
    auto* features = lilv_plugin_get_required_features (plugin);

    LILV_FOREACH (nodes, i, features)
    result.emplace_back (lilv_node_as_uri (lilv_nodes_get (features, i)));

    lilv_nodes_free (features);
    return result;
}

// Asks the world for the patch:writable objects of the plug-in, keeps those typed lv2:Parameter,
// and reads the label, range, default and scale points of each. The strings and numbers are
// copied, so the result holds no lilv nodes.
std::vector<Parameter> World::writableParameters (const LilvPlugin* plugin) const
{
    const Node writable (world, LV2_PATCH__writable);
    const Node type (world, rdfType);
    const Node parameterClass (world, LV2_CORE_PREFIX "Parameter");
    const Node scalePoint (world, LV2_CORE__scalePoint);
    const std::string prefix = lilv_node_as_uri (lilv_plugin_get_uri (plugin)) + std::string (":");

    // lilv reads a plug-in's own data file when first asked about the plug-in, not for a query of
    // the world; verifying it is the first question a host asks.
    lilv_plugin_verify (plugin);

    std::vector<Parameter> result;
    auto* parameters = lilv_world_find_nodes (world, lilv_plugin_get_uri (plugin), writable, nullptr);

    LILV_FOREACH (nodes, i, parameters)
    {
        const auto* node = lilv_nodes_get (parameters, i);

        // patch:writable may also name a property that is not declared as an lv2:Parameter, and
        // such a one is left out.
        if (! lilv_world_ask (world, node, type, parameterClass))
            continue;

        Parameter parameter;
        parameter.uri = lilv_node_as_uri (node);
        // For a plug-in urn:a, the parameter urn:a:mix gets the symbol mix. A URI that does not
        // start with urn:a: is kept whole.
        parameter.symbol = parameter.uri.rfind (prefix, 0) == 0 ? parameter.uri.substr (prefix.size()) : parameter.uri;
        parameter.label = stringOf (world, node, rdfsLabel);
        parameter.minimum = floatOf (world, node, LV2_CORE__minimum);
        parameter.maximum = floatOf (world, node, LV2_CORE__maximum);
        parameter.defaultValue = floatOf (world, node, LV2_CORE__default);

        auto* points = lilv_world_find_nodes (world, node, scalePoint, nullptr);

        LILV_FOREACH (nodes, p, points)
        {
            const auto* point = lilv_nodes_get (points, p);
            parameter.scalePoints.push_back ({ stringOf (world, point, rdfsLabel), floatOf (world, point, rdfValue) });
        }

        lilv_nodes_free (points);

        // The store keeps no order for a parameter's scale points; hosts list them by value.
        std::sort (parameter.scalePoints.begin(),
                   parameter.scalePoints.end(),
                   [] (const ScalePoint& a, const ScalePoint& b) { return a.value < b.value; });
        result.push_back (std::move (parameter));
    }

    lilv_nodes_free (parameters);
    return result;
}

std::string World::presetUri (const LilvPlugin* plugin, const std::string& label) const
{
    const Node presetClass (world, LV2_PRESETS__Preset);
    auto* presets = lilv_plugin_get_related (plugin, presetClass);
    std::string found;

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        lilv_world_load_resource (world, preset);

        if (found.empty() && stringOf (world, preset, rdfsLabel) == label)
            found = lilv_node_as_uri (preset);
    }

    lilv_nodes_free (presets);
    return found;
}

Instance::Instance (
    World& world, const LilvPlugin* plugin, double sampleRate, int maxBlockSize, const HostProfile& profile)
    : lilvWorld (world)
    , lilvPlugin (plugin)
    , blockLength (maxBlockSize)
    , wideBlockLength (maxBlockSize)
    , sampleRateValue (static_cast<float> (sampleRate))
    , controlIn (sequenceBytes / sizeof (std::uint64_t))
    , notifyOut (sequenceBytes / sizeof (std::uint64_t))
{
    if (plugin == nullptr)
    {
        problem = "no plug-in";
        return;
    }

    const auto atomInt = uridMap.map (LV2_ATOM__Int);
    const auto wide = profile.blockLengthBytes == sizeof (std::int64_t);
    const auto length = [&] (const char* key) -> LV2_Options_Option
    {
        return { LV2_OPTIONS_INSTANCE,
                 0,
                 uridMap.map (key),
                 static_cast<std::uint32_t> (wide ? sizeof (std::int64_t) : sizeof (std::int32_t)),
                 atomInt,
                 wide ? static_cast<const void*> (&wideBlockLength) : &blockLength };
    };
    options = { length (LV2_BUF_SIZE__minBlockLength), length (LV2_BUF_SIZE__maxBlockLength) };

    if (profile.nominalBlockLength)
        options.push_back (length (LV2_BUF_SIZE__nominalBlockLength));

    options.push_back ({ LV2_OPTIONS_INSTANCE,
                         0,
                         uridMap.map (LV2_PARAMETERS__sampleRate),
                         sizeof (float),
                         uridMap.map (LV2_ATOM__Float),
                         &sampleRateValue });
    options.push_back ({ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr });

    mapFeature = { LV2_URID__map, uridMap.mapFeature() };
    unmapFeature = { LV2_URID__unmap, uridMap.unmapFeature() };
    optionsFeature = { LV2_OPTIONS__options, options.data() };
    boundedBlockFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
    featureList = { &mapFeature, &unmapFeature, &optionsFeature, &boundedBlockFeature, nullptr };

    for (const auto& required : world.requiredFeatures (plugin))
    {
        const auto provided = std::any_of (
            featureList.begin(), featureList.end() - 1, [&] (const LV2_Feature* f) { return required == f->URI; });

        if (! provided)
        {
            problem = "the plug-in requires " + required + ", which this host does not provide";
            return;
        }
    }

    auto* lilv = world.get();
    const Node input (lilv, LV2_CORE__InputPort), output (lilv, LV2_CORE__OutputPort);
    const Node audio (lilv, LV2_CORE__AudioPort), control (lilv, LV2_CORE__ControlPort);
    const Node atom (lilv, LV2_ATOM__AtomPort), designation (lilv, LV2_CORE__designation);

    struct Connection
    {
        std::uint32_t index;
        void* data;
    };
    std::vector<Connection> connections;

    for (std::uint32_t index = 0; index < lilv_plugin_get_num_ports (plugin); ++index)
    {
        const auto* port = lilv_plugin_get_port_by_index (plugin, index);
        const auto isInput = lilv_port_is_a (plugin, port, input);

        if (lilv_port_is_a (plugin, port, audio))
        {
            auto& ports = isInput ? audioInputs : audioOutputs;
            const auto frames = profile.portFrames > 0 ? profile.portFrames : maxBlockSize;
            ports.push_back ({ index, std::vector<float> (static_cast<size_t> (frames)) });
        }
        else if (lilv_port_is_a (plugin, port, atom))
        {
            connections.push_back ({ index, isInput ? controlIn.data() : notifyOut.data() });
        }
        else if (lilv_port_is_a (plugin, port, control))
        {
            auto* designated = lilv_port_get (plugin, port, designation);
            const std::string role = designated != nullptr ? lilv_node_as_uri (designated) : "";
            lilv_node_free (designated);

            if (isInput && role == LV2_CORE__enabled)
                connections.push_back ({ index, &enabledValue });
            else if (isInput && role == LV2_CORE__freeWheeling)
                connections.push_back ({ index, &freeWheelingValue });
            else if (! isInput && role == LV2_CORE__latency)
                connections.push_back ({ index, &latencyValue });
            else
            {
                problem = "control port " + std::to_string (index) + " has a role this host does not play: " + role;
                return;
            }
        }
        else
        {
            problem = "port " + std::to_string (index) + " is of a kind this host does not connect";
            return;
        }
    }

    instance = lilv_plugin_instantiate (plugin, sampleRate, featureList.data());

    if (instance == nullptr)
    {
        problem = "lilv_plugin_instantiate failed";
        return;
    }

    for (const auto& c : connections)
        lilv_instance_connect_port (instance, c.index, c.data);

    for (auto* ports : { &audioInputs, &audioOutputs })
        for (auto& port : *ports)
            lilv_instance_connect_port (instance, port.index, port.buffer.data());

    forgeEvents ({});

    if (profile.activateAtOnce)
        activate();
}

Instance::~Instance()
{
    if (instance != nullptr)
    {
        deactivate();
        lilv_instance_free (instance);
    }
}

void Instance::activate()
{
    if (! active)
        lilv_instance_activate (instance);

    active = true;
}

void Instance::deactivate()
{
    if (active)
        lilv_instance_deactivate (instance);

    active = false;
}

// Rewrites the whole control sequence from the start of the buffer, so events from the previous
// block do not come back. Events are written in the order given, without sorting. One takes 72
// bytes: 8 for the time, 16 for the object header and 24 for each of the two properties. After the
// 16-byte sequence header, 65536 bytes have room for 910 of them.
void Instance::forgeEvents (const std::vector<PatchSet>& events)
{
    LV2_Atom_Forge forge;
    lv2_atom_forge_init (&forge, uridMap.mapFeature());
    lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (controlIn.data()), sequenceBytes);
    LV2_Atom_Forge_Frame sequence;
    // Unit 0 means the event times count frames, matching the frame_time calls below.
    lv2_atom_forge_sequence_head (&forge, &sequence, 0);

    for (const auto& event : events)
    {
        lv2_atom_forge_frame_time (&forge, event.frame);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object (&forge, &object, 0, uridMap.map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, uridMap.map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, uridMap.map (event.property.c_str()));
        lv2_atom_forge_key (&forge, uridMap.map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, event.value);
        // Closes the object before the next event begins; the frames are nested and must be popped
        // innermost first.
        lv2_atom_forge_pop (&forge, &object);
    }

    lv2_atom_forge_pop (&forge, &sequence);

    // The output sequence offers its whole capacity to the plug-in, as an empty chunk.
    auto* notify = reinterpret_cast<LV2_Atom_Sequence*> (notifyOut.data());
    // Set anew for each block, because the plug-in writes its own sequence header over this one.
    // The size leaves out the 8-byte atom header: 65536 - 8 = 65528.
    notify->atom.type = uridMap.map (LV2_ATOM__Chunk);
    notify->atom.size = static_cast<std::uint32_t> (sequenceBytes - sizeof (LV2_Atom));
}

// Needs a valid instance, frames between 0 and maxBlockSize, and at least as many channel pointers
// as there are audio ports in each direction. The ports stay connected to the host's own buffers,
// so the caller may pass different memory for each block. Input is copied before processing and
// output after it, so the same memory may serve for both.
void Instance::run (const float* const* input, float* const* output, int frames, const std::vector<PatchSet>& events)
{
    const auto length = static_cast<size_t> (frames);
    forgeEvents (events);

    for (size_t ch = 0; ch < audioInputs.size(); ++ch)
        std::copy (input[ch], input[ch] + length, audioInputs[ch].buffer.begin());

    lilv_instance_run (instance, static_cast<std::uint32_t> (frames));

    for (size_t ch = 0; ch < audioOutputs.size(); ++ch)
        std::copy (audioOutputs[ch].buffer.begin(), audioOutputs[ch].buffer.begin() + frames, output[ch]);
}

// Needs a valid instance. Returns an empty string when lilv gives no state or no text.
std::string Instance::savedState()
{
    // The host's own control inputs are saved with the state as lilv saves any input port.
    const auto portValue = [] (const char* symbol, void* data, std::uint32_t* size, std::uint32_t* type) -> const void*
    {
        auto& self = *static_cast<Instance*> (data);
        // Ports are matched by symbol here, whereas the constructor finds them by designation.
        // Another symbol yields a null value with size and type 0.
        const auto* value = std::strcmp (symbol, "enabled") == 0        ? &self.enabledValue
                            : std::strcmp (symbol, "freeWheeling") == 0 ? &self.freeWheelingValue
                                                                        : nullptr;
        *size = value != nullptr ? sizeof (float) : 0;
        *type = value != nullptr ? self.uridMap.map (LV2_ATOM__Float) : 0;
        return value;
    };

    // The four null pointers are the scratch, copy, link and save directories, so no place for
    // files is offered. The last argument hands the plug-in the same features it was instantiated
    // with, and the UridMap is the same one too, so the type numbers in the state can be unmapped
    // when it is written out.
    auto* state = lilv_state_new_from_instance (lilvPlugin,
                                                instance,
                                                uridMap.mapFeature(),
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                portValue,
                                                this,
                                                LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                features());

    if (state == nullptr)
        return {};

    auto* text = lilv_state_to_string (
        lilvWorld.get(), uridMap.mapFeature(), uridMap.unmapFeature(), state, "urn:torvex:test:state", nullptr);
    std::string result = text != nullptr ? text : "";
    // lilv allocated the text, so it goes back through lilv_free, after result has taken its copy.
    lilv_free (text);
    lilv_state_free (state);
    return result;
}

namespace
{
// Where the quoted text under a key begins and ends in lilv's Turtle; npos when the key is missing.
std::pair<size_t, size_t> quotedTextOf (const std::string& turtle, const std::string& key)
{
    const auto at = turtle.find ("<" + key + ">");
    const auto open = at == std::string::npos ? at : turtle.find ('"', at);
    const auto close = open == std::string::npos ? open : turtle.find ('"', open + 1);
    return { open, close };
}
} // namespace

std::string Instance::savedStateString (const std::string& key)
{
    const auto turtle = savedState();
    const auto [open, close] = quotedTextOf (turtle, key);
    return close == std::string::npos ? std::string() : turtle.substr (open + 1, close - open - 1);
}

bool Instance::restoreStateString (const std::string& key, const std::string& text)
{
    // The instance's own saved state keeps the Turtle exactly as lilv types the key's literal.
    auto turtle = savedState();
    const auto [open, close] = quotedTextOf (turtle, key);

    if (close == std::string::npos)
        return false;

    turtle.replace (open + 1, close - open - 1, text);
    auto* state = lilv_state_new_from_string (lilvWorld.get(), uridMap.mapFeature(), turtle.c_str());

    if (state == nullptr)
        return false;

    lilv_state_restore (state, instance, nullptr, nullptr, 0, features());
    lilv_state_free (state);
    return true;
}

bool Instance::restorePreset (const std::string& presetUri)
{
    auto* world = lilvWorld.get();
    auto* preset = lilv_new_uri (world, presetUri.c_str());
    lilv_world_load_resource (world, preset);
    auto* state = lilv_state_new_from_world (world, uridMap.mapFeature(), preset);
    lilv_node_free (preset);

    if (state == nullptr)
        return false;

    lilv_state_restore (state, instance, nullptr, nullptr, 0, features());
    lilv_state_free (state);
    return true;
}

} // namespace torvex::lv2test
