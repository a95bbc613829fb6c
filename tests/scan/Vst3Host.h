#pragma once

// The host side shared by torvex-scan-host's modes: the host's objects the module talks to, loading
// and entering the module, creating, connecting and releasing one instance, and a process call
// built from plain buffers. Written against the VST 3 SDK's interfaces alone, so that the same
// source builds for Linux and Windows.

#include <pluginterfaces/base/funknown.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/gui/iplugviewcontentscalesupport.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/vstspeaker.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

// VST 3's interfaces are COM-style: no virtual destructor, since an object is only ever released
// through its interface, never deleted through it. Every host object here implements them.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace torvex::scan
{
using namespace Steinberg;
using Clock = std::chrono::steady_clock;

// JUCE 7.0.5's VST 3 client asks the frame for the host's run loop when the editor is attached and
// again when it is removed (getRunLoopFromFrame in juce_VST3_Wrapper.cpp) and releases neither
// reference: queryInterface hands out a counted reference, as COM requires. Each editor opening on
// Linux therefore leaves the host's frame two references higher; nothing of the module uses them
// (the frame is never called again), but a host that frees its frame by reference count would keep
// it. This is JUCE's code, compiled into the module unchanged; the test holds it to exactly that.
#ifdef _WIN32
constexpr uint32 juceFrameReferencesLeakedPerEditor = 0;
#else
constexpr uint32 juceFrameReferencesLeakedPerEditor = 2;
#endif

inline bool sameId (const TUID a, const TUID b)
{
    return std::memcmp (a, b, sizeof (TUID)) == 0;
}

inline FIDString idString (const TUID id)
{
    return reinterpret_cast<FIDString> (id);
}

inline double millisecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// Failures are collected per iteration and printed together, so one run shows every kind of leak.
struct Findings
{
    std::vector<std::string> problems;

    void fail (const std::string& what) { problems.push_back (what); }

    bool expect (bool condition, const std::string& what)
    {
        if (! condition)
            fail (what);

        return condition;
    }
};

// The host's objects live for the whole run; their reference counts are watched so that a module
// keeping a reference past its unload shows up.
class RefCounted
{
public:
    uint32 references() const { return count.load(); }

protected:
    uint32 addReference() { return ++count; }
    uint32 releaseReference() { return --count; }

private:
    std::atomic<uint32> count { 1 };
};

class HostApplication : public Vst::IHostApplication, public RefCounted
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char text[] = "Torvex scan host";
        for (size_t i = 0; i < sizeof (text); ++i)
            name[i] = static_cast<Vst::TChar> (text[i]);

        return kResultOk;
    }

    // JUCE's controller finds its component through the connection point; no message objects needed.
    tresult PLUGIN_API createInstance (TUID, TUID, void** object) override
    {
        *object = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        if (sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, Vst::IHostApplication_iid))
        {
            addRef();
            *object = static_cast<Vst::IHostApplication*> (this);
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }
};

class ComponentHandler : public Vst::IComponentHandler, public RefCounted
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }

    tresult PLUGIN_API queryInterface (const TUID interfaceId, void** object) override
    {
        if (sameId (interfaceId, FUnknown_iid) || sameId (interfaceId, Vst::IComponentHandler_iid))
        {
            addRef();
            *object = static_cast<Vst::IComponentHandler*> (this);
            return kResultOk;
        }

        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return addReference(); }
    uint32 PLUGIN_API release() override { return releaseReference(); }
};

template <typename Interface>
Interface* queryAs (FUnknown* object, const TUID iid)
{
    void* result = nullptr;
    if (object == nullptr || object->queryInterface (iid, &result) != kResultOk)
        return nullptr;

    return static_cast<Interface*> (result);
}

template <typename Interface>
void releaseAndClear (Interface*& object)
{
    if (object != nullptr)
        object->release();

    object = nullptr;
}

} // namespace torvex::scan

#ifdef _WIN32
    #include "HostWindows.h"
#else
    #include "HostLinux.h"
#endif

namespace torvex::scan
{

// What differs between the platforms: the module's library, the process's threads and windows.
std::string moduleBinaryPath (const std::string& bundle, const std::string& name);
Library openLibrary (const std::string& path);
std::string loadError();
void* symbol (Library library, const char* name);
void closeLibrary (Library library);
bool enterModule (Library library);
bool leaveModule (Library library);
bool libraryStillLoaded (const std::string& path);
int threadCount();
std::vector<std::string> threadNames();
int openDescriptors();
std::vector<std::string> loadedLibraries();

struct Host
{
    HostApplication application;
    ComponentHandler componentHandler;
    PlugFrame frame;
};

// One instance of the module's audio class, with its controller.
struct Instance
{
    Vst::IComponent* component = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
};

// Creates the component and the controller and connects them. What fails is noted in `findings`;
// whatever was created is left in `instance` for releaseInstance.
void createInstance (IPluginFactory& factory, Host& host, Findings& findings, Instance& instance);

// The ordinary order that starts processing: stereo in and out, setupProcessing, both buses on,
// setActive (true), setProcessing (true).
void startProcessing (Instance& instance, const Vst::ProcessSetup& setup, Findings& findings);

// Stops processing, disconnects and releases everything createInstance made.
void releaseInstance (Instance& instance);

// Loads the module's library, enters the module and hands its factory to `use`; then leaves the
// module and unloads the library. False when the library cannot be loaded at all.
bool withModule (const std::string& modulePath, Findings& findings, const std::function<void (IPluginFactory&)>& use);

// One 32-bit process call on one bus in and one out, `frames` long. Null buffers with no buses make
// the zero-length call hosts use to flush parameter changes.
tresult processBuffers (Vst::IAudioProcessor& processor,
                        float* const* inputs,
                        int32 inputChannels,
                        float* const* outputs,
                        int32 outputChannels,
                        int32 frames,
                        int32 processMode = Vst::kRealtime,
                        Vst::IParameterChanges* changes = nullptr);

// The module's binary inside the bundle; the bundle's name without ".vst3" names it.
std::string bundleName (const std::string& bundle);

} // namespace torvex::scan
