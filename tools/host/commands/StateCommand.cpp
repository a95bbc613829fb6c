#include "BundleFactory.h"
#include "Command.h"
#include "MessageLoop.h"
#include "PresetFile.h"

#include <juce_events/juce_events.h>

namespace torvex::host::cli
{

namespace
{

enum class Direction
{
    save,
    load
};

Outcome runState (const Invocation& invocation, Direction direction)
{
    const bool saving = direction == Direction::save;
    const auto bundle = invocation.file (0);
    const auto file = invocation.file (1);
    check (checkBundle (bundle));

    if (saving && file.isDirectory())
        throw Failure { "state file is a folder: " + file.getFullPathName() };

    auto plugin = loadConfigured (bundle, invocation);

    if (saving)
        check (saveState (*plugin.instance, file));
    else
        check (loadState (*plugin.instance, file));

    // Let the controller's parameter notifications reach the host side before reading them.
    dispatchMessagesFor (20);
    const auto parameters = describeParameters (*plugin.instance);

    return { jsonObject ({ { saving ? "saved" : "loaded", file.getFullPathName() },
                           { "parameters", parametersAsJson (parameters) } }),
             (saving ? "saved " : "loaded ") + file.getFullPathName().toStdString() + "\n" +
                 parametersAsText (parameters) };
}

} // namespace

Outcome runStateSave (const Invocation& invocation)
{
    return runState (invocation, Direction::save);
}

Outcome runStateLoad (const Invocation& invocation)
{
    return runState (invocation, Direction::load);
}

} // namespace torvex::host::cli
