#include "Command.h"
#include "ModuleInfo.h"
#include "files/FileWrites.h"

#include <sstream>

namespace torvex::host::cli
{

Outcome runModuleInfo (const Invocation& invocation)
{
    const auto bundle = invocation.file (0);
    const auto outputFile = invocation.file (1);

    FactoryRecord factory;
    check (readFactory (bundle, factory));

    if (factory.classes.empty())
        throw Failure { "the module's factory registers no class: " + bundle.getFullPathName() };

    if (outputFile.isDirectory())
        throw Failure { "output is a folder: " + outputFile.getFullPathName() };

    // Creates missing parent folders too, and succeeds when the folder already exists.
    if (const auto folder = outputFile.getParentDirectory(); ! folder.createDirectory())
        throw Failure { "cannot create " + folder.getFullPathName() };

    const auto moduleInfo = moduleInfoOf (bundle, factory);
    const auto text = juce::JSON::toString (moduleInfo, false) + "\n";
    // The byte count leaves out the string's terminating zero, so the file ends with the newline.
    check (writeFileAtomically (outputFile, juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8())));

    std::ostringstream summary;
    summary << "moduleinfo: " << factory.classes.size() << " classes written to " << outputFile.getFullPathName()
            << "\n";
    // The same var goes out as fields, so --json prints what the file holds.
    return { moduleInfo, summary.str() };
}

} // namespace torvex::host::cli
