#pragma once

#include <lilv/lilv.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// A small LV2 host for tests, built on lilv as Linux LV2 hosts are: the bundle read by lilv, the
// features the plug-in's Turtle requires, every port connected, patch:Set events forged into the
// control sequence, and the state saved through lilv. No JUCE, so any test can link it.
namespace torvex::lv2test
{

// One number per URI for the life of the host, as urid:map and urid:unmap hand them out.
class UridMap
{
public:
    UridMap();
    UridMap (const UridMap&) = delete;
    UridMap& operator= (const UridMap&) = delete;

    LV2_URID map (const char* uri);
    const char* unmap (LV2_URID urid) const;

    LV2_URID_Map* mapFeature() { return &mapData; }
    LV2_URID_Unmap* unmapFeature() { return &unmapData; }

private:
    mutable std::mutex lock;
    std::map<std::string, LV2_URID> ids;
    std::vector<std::unique_ptr<std::string>> uris; // index urid - 1; stable addresses for unmap
    LV2_URID_Map mapData {};
    LV2_URID_Unmap unmapData {};
};

struct ScalePoint
{
    std::string label;
    float value = 0.0f;
};

// An lv2:Parameter the plug-in lists as patch:writable, as its Turtle describes it.
struct Parameter
{
    std::string uri;
    std::string symbol; // the URI's last part after the plug-in's URI and ':'
    std::string label;
    float minimum = 0.0f;
    float maximum = 0.0f;
    float defaultValue = 0.0f;
    std::vector<ScalePoint> scalePoints; // in the order the Turtle gives them
};

// A lilv world holding one bundle (and nothing installed on the machine).
class World
{
public:
    explicit World (const std::string& bundlePath);
    ~World();
    World (const World&) = delete;
    World& operator= (const World&) = delete;

    LilvWorld* get() const { return world; }

    // nullptr when the bundle holds no plug-in of that URI.
    const LilvPlugin* findPlugin (const std::string& pluginUri) const;

    std::vector<std::string> requiredFeatures (const LilvPlugin* plugin) const;
    std::vector<Parameter> writableParameters (const LilvPlugin* plugin) const;

    // The URI of the preset a host lists under this label; empty when there is none.
    std::string presetUri (const LilvPlugin* plugin, const std::string& label) const;

private:
    LilvWorld* world = nullptr;
};

// A patch:Set of one parameter at a frame of the block.
struct PatchSet
{
    std::uint32_t frame = 0;
    std::string property; // the parameter's URI
    float value = 0.0f;
};

// How a host announces its blocks at instantiation, and when it activates. Jalv, Carla and Ardour
// give the buf-size lengths as atom:Int of 4 bytes; Audacity 3.2 gives them with the size of its
// size_t, 8 bytes, with no nominal length and a maximum of 1,048,576 frames.
struct HostProfile
{
    int blockLengthBytes = 4; // 4 or 8
    bool nominalBlockLength = true;
    bool activateAtOnce = true; // otherwise the caller activates
    int portFrames = 0; // frames each audio port buffer holds; 0: the maximum block length
};

// An instance with its features and port buffers: one buffer per audio port the Turtle gives, the
// atom sequences, and the enabled, free-wheeling and latency control ports found by designation.
// It is not valid (isValid, error) when the plug-in requires a feature this host lacks or has a port
// of a kind it does not connect.
class Instance
{
public:
    Instance (
        World& world, const LilvPlugin* plugin, double sampleRate, int maxBlockSize, const HostProfile& profile = {});
    ~Instance();
    Instance (const Instance&) = delete;
    Instance& operator= (const Instance&) = delete;

    bool isValid() const { return instance != nullptr; }
    const std::string& error() const { return problem; }

    // The host's bypass (lv2:enabled) and offline rendering (lv2:freeWheeling).
    void setEnabled (bool enabled) { enabledValue = enabled ? 1.0f : 0.0f; }
    void setFreeWheeling (bool freeWheeling) { freeWheelingValue = freeWheeling ? 1.0f : 0.0f; }

    void activate();
    void deactivate();

    // One block: the events in frame order, the audio in and out as the plug-in's channels.
    void run (const float* const* input, float* const* output, int frames, const std::vector<PatchSet>& events = {});

    float latency() const { return latencyValue; }
    int numAudioInputs() const { return static_cast<int> (audioInputs.size()); }
    int numAudioOutputs() const { return static_cast<int> (audioOutputs.size()); }

    // The state as a host saves it (lilv_state_new_from_instance), in Turtle as lilv writes it.
    std::string savedState();

    // The text the plug-in stored under one state key, read from savedState().
    std::string savedStateString (const std::string& key);

    // Restores, as a host loads a session or preset (lilv_state_restore), the state savedState()
    // gives with the text under one key replaced; false when there is no such key or lilv cannot
    // read the state back.
    bool restoreStateString (const std::string& key, const std::string& text);

    // Restores one of the plug-in's presets (an LV2 preset's URI), as a host's preset menu does;
    // false when lilv cannot load it.
    bool restorePreset (const std::string& presetUri);

    LilvInstance* get() const { return instance; }
    const LilvPlugin* plugin() const { return lilvPlugin; }
    const LV2_Feature* const* features() const { return featureList.data(); }
    UridMap& urids() { return uridMap; }

private:
    struct AudioPort
    {
        std::uint32_t index = 0;
        std::vector<float> buffer;
    };

    void forgeEvents (const std::vector<PatchSet>& events);

    World& lilvWorld;
    const LilvPlugin* lilvPlugin = nullptr;
    std::string problem;
    UridMap uridMap;

    std::int32_t blockLength = 0;
    std::int64_t wideBlockLength = 0;
    bool active = false;
    float sampleRateValue = 0.0f;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature {};
    LV2_Feature unmapFeature {};
    LV2_Feature optionsFeature {};
    LV2_Feature boundedBlockFeature {};
    std::vector<const LV2_Feature*> featureList;

    std::vector<AudioPort> audioInputs, audioOutputs;
    std::vector<std::uint64_t> controlIn, notifyOut; // atom sequences, 64-bit aligned
    float latencyValue = 0.0f;
    float enabledValue = 1.0f;
    float freeWheelingValue = 0.0f;

    LilvInstance* instance = nullptr;
};

} // namespace torvex::lv2test
