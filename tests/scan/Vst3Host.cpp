#include "Vst3Host.h"

namespace torvex::scan
{

// Expects the pointers in `instance` to be null on entry, because success is judged by whether
// they were filled in. An early return leaves the later ones null, which releaseInstance accepts.
void createInstance (IPluginFactory& factory, Host& host, Findings& findings, Instance& instance)
{
    // The host context goes to the factory before any object is created from it. queryAs hands
    // over a counted reference, so it is released here.
    if (auto* factory3 = queryAs<IPluginFactory3> (&factory, IPluginFactory3_iid))
    {
        factory3->setHostContext (&host.application);
        factory3->release();
    }

    TUID componentId {};
    bool found = false;
    for (int32 i = 0; i < factory.countClasses() && ! found; ++i)
    {
        PClassInfo info;
        if (factory.getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0)
        {
            // Copied out because `info` lives for one pass of the loop only. The first matching
            // class ends the search.
            std::memcpy (componentId, info.cid, sizeof (TUID));
            found = true;
        }
    }
    if (! findings.expect (found, "the factory lists no audio module class"))
        return;

    factory.createInstance (
        idString (componentId), idString (Vst::IComponent_iid), reinterpret_cast<void**> (&instance.component));
    if (! findings.expect (instance.component != nullptr, "the factory created no component"))
        return;

    auto* component = instance.component;
    findings.expect (component->initialize (&host.application) == kResultOk, "component initialize failed");

    // If the component names no controller class, the pointer stays null and the check below
    // records it.
    TUID controllerId {};
    if (component->getControllerClassId (controllerId) == kResultOk)
        factory.createInstance (idString (controllerId),
                                idString (Vst::IEditController_iid),
                                reinterpret_cast<void**> (&instance.controller));

    if (findings.expect (instance.controller != nullptr, "the factory created no edit controller"))
    {
        auto* controller = instance.controller;
        findings.expect (controller->initialize (&host.application) == kResultOk, "controller initialize failed");
        instance.componentPoint = queryAs<Vst::IConnectionPoint> (component, Vst::IConnectionPoint_iid);
        instance.controllerPoint = queryAs<Vst::IConnectionPoint> (controller, Vst::IConnectionPoint_iid);
        // Each side learns of its peer only through its own connect call, so both directions are
        // made, or neither.
        if (instance.componentPoint != nullptr && instance.controllerPoint != nullptr)
        {
            instance.componentPoint->connect (instance.controllerPoint);
            instance.controllerPoint->connect (instance.componentPoint);
        }
        controller->setComponentHandler (&host.componentHandler);
    }

    instance.processor = queryAs<Vst::IAudioProcessor> (component, Vst::IAudioProcessor_iid);
    findings.expect (instance.processor != nullptr, "the component is no audio processor");
}

void startProcessing (Instance& instance, const Vst::ProcessSetup& setup, Findings& findings)
{
    // The processor was queried from the component, so a processor here means the component exists
    // too.
    if (instance.processor == nullptr)
        return;

    // setupProcessing takes a non-const reference, so the caller's setup is kept out of its reach.
    auto setupCopy = setup;
    Vst::SpeakerArrangement stereo[] = { Vst::SpeakerArr::kStereo };
    findings.expect (instance.processor->setBusArrangements (stereo, 1, stereo, 1) == kResultTrue,
                     "stereo in and out refused");
    findings.expect (instance.processor->setupProcessing (setupCopy) == kResultOk, "setupProcessing failed");
    instance.component->activateBus (Vst::kAudio, Vst::kInput, 0, true);
    instance.component->activateBus (Vst::kAudio, Vst::kOutput, 0, true);
    findings.expect (instance.component->setActive (true) == kResultOk, "setActive (true) failed");
    instance.processor->setProcessing (true);
}

// Stops processing, disconnects and releases everything createInstance made.
void releaseInstance (Instance& instance)
{
    if (instance.processor != nullptr)
    {
        instance.processor->setProcessing (false);
        instance.component->setActive (false);
    }

    // The same condition as in createInstance, so only a connection that was made is undone.
    if (instance.componentPoint != nullptr && instance.controllerPoint != nullptr)
    {
        instance.componentPoint->disconnect (instance.controllerPoint);
        instance.controllerPoint->disconnect (instance.componentPoint);
    }
    releaseAndClear (instance.componentPoint);
    releaseAndClear (instance.controllerPoint);
    releaseAndClear (instance.processor);

    if (instance.controller != nullptr)
    {
        instance.controller->setComponentHandler (nullptr);
        instance.controller->terminate();
    }
    // Both objects are terminated before either gives up its last reference held here. The
    // pointers are then cleared, so a second call does nothing.
    if (instance.component != nullptr)
        instance.component->terminate();
    releaseAndClear (instance.controller);
    releaseAndClear (instance.component);
}

// Everything between the module's entry and its exit. What goes wrong is noted in `findings`; a step

// Loads the module's library, enters the module and hands its factory to `use`; then leaves the
// module and unloads the library. False when the library cannot be loaded at all.
bool withModule (const std::string& modulePath, Findings& findings, const std::function<void (IPluginFactory&)>& use)
{
    auto library = openLibrary (modulePath);

    if (! library)
    {
        std::printf ("cannot load %s: %s\n", modulePath.c_str(), loadError().c_str());
        return false;
    }

    using GetFactory = IPluginFactory* (*) ();
    auto* getFactory = reinterpret_cast<GetFactory> (symbol (library, "GetPluginFactory"));

    // The checks short-circuit: without the export the module is never entered, and leaveModule
    // runs only after a successful entry.
    if (findings.expect (getFactory != nullptr, "the module exports no GetPluginFactory") &&
        findings.expect (enterModule (library), "the module's entry failed"))
    {
        if (auto* factory = getFactory())
        {
            // The factory is only borrowed for this call. Whatever `use` creates must be released
            // before it returns, since the module's code is unloaded soon after.
            use (*factory);
            factory->release();
        }
        else
        {
            findings.fail ("the module returned no factory");
        }

        findings.expect (leaveModule (library), "the module's exit failed");
    }

    closeLibrary (library);
    // True means only that the library loaded; later failures are found in `findings`.
    return true;
}

tresult processBuffers (Vst::IAudioProcessor& processor,
                        float* const* inputs,
                        int32 inputChannels,
                        float* const* outputs,
                        int32 outputChannels,
                        int32 frames,
                        int32 processMode,
                        Vst::IParameterChanges* changes)
{
    Vst::AudioBusBuffers inputBus, outputBus;
    inputBus.numChannels = inputChannels;
    inputBus.channelBuffers32 = const_cast<float**> (inputs);
    outputBus.numChannels = outputChannels;
    outputBus.channelBuffers32 = const_cast<float**> (outputs);
    // Both sides must be given for a bus to be passed; if either is null, the call has no buses at
    // all.
    const auto audio = inputs != nullptr && outputs != nullptr;

    Vst::ProcessData data;
    data.processMode = processMode;
    data.symbolicSampleSize = Vst::kSample32;
    data.numSamples = frames;
    data.numInputs = audio ? 1 : 0;
    data.numOutputs = audio ? 1 : 0;
    data.inputs = audio ? &inputBus : nullptr;
    data.outputs = audio ? &outputBus : nullptr;
    data.inputParameterChanges = changes;
    return processor.process (data);
}

std::string bundleName (const std::string& bundle)
{
    auto name = bundle;
    // Trailing separators go first, or the search below would leave an empty name.
    // "/lib/Gain.vst3/" loses its last slash, is cut after index 4 to "Gain.vst3", then at index 4
    // to "Gain".
    while (! name.empty() && (name.back() == '/' || name.back() == '\\'))
        name.pop_back();

    const auto slash = name.find_last_of ("/\\");
    if (slash != std::string::npos)
        name = name.substr (slash + 1);

    const auto dot = name.rfind (".vst3");
    return dot == std::string::npos ? name : name.substr (0, dot);
}

} // namespace torvex::scan
