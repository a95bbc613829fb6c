// A VST 3 effect on the SDK's interface headers alone, no JUCE: stereo through, one parameter, and a
// setComponentState that asks the host for restartComponent (kParamValuesChanged) from inside the
// call, as any plug-in may. The DAW stage loads it in Ardour to show whose the preset menu's freeze
// is. It writes what it does to standard error, which the check reads.
#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/vsttypes.h>

#include <atomic>
#include <cstdio>
#include <cstring>

// VST 3's interfaces are COM-style: no virtual destructor, since an object is only ever released
// through its interface, never deleted through it.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace
{

using namespace Steinberg;
using namespace Steinberg::Vst;

// The class id; a .vstpreset names it as these 32 hexadecimal digits: 5A1B2C3D4E5F60718293A4B5C6D7E8F9.
const TUID plainClassId = INLINE_UID (0x5A1B2C3D, 0x4E5F6071, 0x8293A4B5, 0xC6D7E8F9);

bool sameId (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

void copyString (String128 target, const char* text)
{
    int i = 0;

    for (; text[i] != 0 && i < 127; ++i)
        target[i] = static_cast<TChar> (text[i]);

    target[i] = 0;
}

class PlainRestart final : public IComponent, public IAudioProcessor, public IEditController
{
public:
    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, IComponent_iid) ||
            sameId (interfaceId, IPluginBase_iid))
            *obj = static_cast<IComponent*> (this);
        else if (sameId (interfaceId, IAudioProcessor_iid))
            *obj = static_cast<IAudioProcessor*> (this);
        else if (sameId (interfaceId, IEditController_iid))
            *obj = static_cast<IEditController*> (this);
        else
        {
            *obj = nullptr;
            return kNoInterface;
        }
        addRef();
        return kResultOk;
    }
    uint32 PLUGIN_API addRef() override { return ++refs; }
    uint32 PLUGIN_API release() override
    {
        const auto left = --refs;
        if (left == 0)
            delete this;
        return left;
    }

    tresult PLUGIN_API initialize (FUnknown*) override { return kResultOk; }
    tresult PLUGIN_API terminate() override
    {
        setComponentHandler (nullptr);
        return kResultOk;
    }

    // IComponent
    tresult PLUGIN_API getControllerClassId (TUID) override { return kResultFalse; }
    tresult PLUGIN_API setIoMode (IoMode) override { return kResultOk; }
    int32 PLUGIN_API getBusCount (MediaType type, BusDirection) override { return type == kAudio ? 1 : 0; }
    tresult PLUGIN_API getBusInfo (MediaType type, BusDirection dir, int32 index, BusInfo& bus) override
    {
        if (type != kAudio || index != 0)
            return kInvalidArgument;
        bus.mediaType = kAudio;
        bus.direction = dir;
        bus.channelCount = 2;
        copyString (bus.name, dir == kInput ? "In" : "Out");
        bus.busType = kMain;
        bus.flags = BusInfo::kDefaultActive;
        return kResultOk;
    }
    tresult PLUGIN_API getRoutingInfo (RoutingInfo&, RoutingInfo&) override { return kNotImplemented; }
    tresult PLUGIN_API activateBus (MediaType, BusDirection, int32, TBool) override { return kResultOk; }
    tresult PLUGIN_API setActive (TBool) override { return kResultOk; }
    tresult PLUGIN_API setState (IBStream* stream) override
    {
        double v = 0;
        int32 read = 0;
        if (stream == nullptr || stream->read (&v, sizeof (v), &read) != kResultOk || read != sizeof (v))
            return kResultFalse;
        gain = v;
        return kResultOk;
    }
    tresult PLUGIN_API getState (IBStream* stream) override
    {
        double v = gain;
        return stream->write (&v, sizeof (v), nullptr);
    }

    // IAudioProcessor
    tresult PLUGIN_API setBusArrangements (SpeakerArrangement*, int32, SpeakerArrangement*, int32) override
    {
        return kResultOk;
    }
    tresult PLUGIN_API getBusArrangement (BusDirection, int32 index, SpeakerArrangement& arr) override
    {
        if (index != 0)
            return kInvalidArgument;
        arr = SpeakerArr::kStereo;
        return kResultOk;
    }
    tresult PLUGIN_API canProcessSampleSize (int32 size) override
    {
        return size == kSample32 ? kResultOk : kResultFalse;
    }
    uint32 PLUGIN_API getLatencySamples() override { return 0; }
    tresult PLUGIN_API setupProcessing (ProcessSetup&) override { return kResultOk; }
    tresult PLUGIN_API setProcessing (TBool) override { return kResultOk; }
    tresult PLUGIN_API process (ProcessData& data) override
    {
        if (data.numInputs > 0 && data.numOutputs > 0)
            for (int32 c = 0; c < 2; ++c)
                if (data.inputs[0].channelBuffers32[c] != data.outputs[0].channelBuffers32[c])
                    std::memcpy (data.outputs[0].channelBuffers32[c],
                                 data.inputs[0].channelBuffers32[c],
                                 sizeof (float) * static_cast<size_t> (data.numSamples));
        return kResultOk;
    }
    uint32 PLUGIN_API getTailSamples() override { return 0; }

    // IEditController
    tresult PLUGIN_API setComponentState (IBStream* stream) override
    {
        setState (stream);
        std::fprintf (stderr, "PlainRestart: setComponentState asks for restartComponent\n");
        if (handler != nullptr)
            handler->restartComponent (kParamValuesChanged);
        std::fprintf (stderr, "PlainRestart: restartComponent returned\n");
        return kResultOk;
    }
    int32 PLUGIN_API getParameterCount() override { return 1; }
    tresult PLUGIN_API getParameterInfo (int32 index, ParameterInfo& info) override
    {
        if (index != 0)
            return kInvalidArgument;
        info = {};
        info.id = 1;
        copyString (info.title, "Gain");
        info.defaultNormalizedValue = 0.5;
        info.flags = ParameterInfo::kCanAutomate;
        return kResultOk;
    }
    tresult PLUGIN_API getParamStringByValue (ParamID, ParamValue v, String128 s) override
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.3f", v);
        copyString (s, text);
        return kResultOk;
    }
    tresult PLUGIN_API getParamValueByString (ParamID, TChar*, ParamValue&) override { return kResultFalse; }
    ParamValue PLUGIN_API normalizedParamToPlain (ParamID, ParamValue v) override { return v; }
    ParamValue PLUGIN_API plainParamToNormalized (ParamID, ParamValue v) override { return v; }
    ParamValue PLUGIN_API getParamNormalized (ParamID) override { return gain; }
    tresult PLUGIN_API setParamNormalized (ParamID, ParamValue v) override
    {
        gain = v;
        return kResultOk;
    }
    tresult PLUGIN_API setComponentHandler (IComponentHandler* h) override
    {
        if (h != nullptr)
            h->addRef();
        if (handler != nullptr)
            handler->release();
        handler = h;
        return kResultOk;
    }
    IPlugView* PLUGIN_API createView (FIDString) override { return nullptr; }

private:
    std::atomic<uint32> refs { 1 };
    double gain = 0.5;
    IComponentHandler* handler = nullptr;
};

class Factory : public IPluginFactory
{
public:
    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** obj) override
    {
        if (sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, IPluginFactory_iid))
        {
            *obj = this;
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        *info = PFactoryInfo {};
        std::strncpy (info->vendor, "PlainVendor", PFactoryInfo::kNameSize - 1);
        info->flags = PFactoryInfo::kNoFlags;
        return kResultOk;
    }
    int32 PLUGIN_API countClasses() override { return 1; }
    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        if (index != 0)
            return kInvalidArgument;
        *info = PClassInfo {};
        std::memcpy (info->cid, plainClassId, sizeof (TUID));
        info->cardinality = PClassInfo::kManyInstances;
        std::strncpy (info->category, kVstAudioEffectClass, PClassInfo::kCategorySize - 1);
        std::strncpy (info->name, "Plain Restart", PClassInfo::kNameSize - 1);
        return kResultOk;
    }
    tresult PLUGIN_API createInstance (FIDString cid, FIDString interfaceId, void** obj) override
    {
        if (! sameId (cid, plainClassId))
            return kInvalidArgument;
        auto* plugin = new PlainRestart;
        const auto result = plugin->queryInterface (interfaceId, obj);
        plugin->release();
        return result;
    }
};

} // namespace

extern "C"
{
    SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
    {
        static Factory factory;
        return &factory;
    }
    SMTG_EXPORT_SYMBOL bool ModuleEntry (void*)
    {
        return true;
    }
    SMTG_EXPORT_SYMBOL bool ModuleExit()
    {
        return true;
    }
}
