// The Linux host's library loading and its counts of what the process holds.

#include "Vst3Host.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>

namespace torvex::scan
{

std::string moduleBinaryPath (const std::string& bundle, const std::string& name)
{
    return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

Library openLibrary (const std::string& path)
{
    return dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
}

std::string loadError()
{
    const auto* error = dlerror();
    return error != nullptr ? error : "unknown error";
}

void* symbol (Library library, const char* name)
{
    return dlsym (library, name);
}

void closeLibrary (Library library)
{
    dlclose (library);
}

bool enterModule (Library library)
{
    using ModuleEntry = bool (*) (void*);
    auto* entry = reinterpret_cast<ModuleEntry> (symbol (library, "ModuleEntry"));
    return entry == nullptr || entry (library);
}

bool leaveModule (Library library)
{
    using ModuleExit = bool (*)();
    auto* leave = reinterpret_cast<ModuleExit> (symbol (library, "ModuleExit"));
    return leave == nullptr || leave();
}

// Both the loader's own list and the address space: a library can leave mappings behind even when
// the loader forgets it.
bool libraryStillLoaded (const std::string& path)
{
    if (auto* handle = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD))
    {
        dlclose (handle);
        return true;
    }

    char resolved[PATH_MAX];
    const std::string real = realpath (path.c_str(), resolved) != nullptr ? resolved : path;

    if (auto* maps = std::fopen ("/proc/self/maps", "r"))
    {
        char line[PATH_MAX + 128];
        bool found = false;
        while (! found && std::fgets (line, sizeof (line), maps) != nullptr)
            found = std::strstr (line, real.c_str()) != nullptr;

        std::fclose (maps);
        return found;
    }

    return false;
}

namespace
{
std::vector<std::string> directoryEntries (const char* path)
{
    std::vector<std::string> names;
    if (auto* directory = opendir (path))
    {
        while (auto* entry = readdir (directory))
            if (entry->d_name[0] != '.')
                names.emplace_back (entry->d_name);

        closedir (directory);
    }
    return names;
}
} // namespace

int threadCount()
{
    return static_cast<int> (directoryEntries ("/proc/self/task").size());
}

// Every shared object in the process: what the module pulls in (X11's extension libraries, which
// JUCE opens itself) must go with it.
std::vector<std::string> loadedLibraries()
{
    std::vector<std::string> names;
    dl_iterate_phdr (
        [] (dl_phdr_info* info, size_t, void* list)
        {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
                static_cast<std::vector<std::string>*> (list)->emplace_back (info->dlpi_name);
            return 0;
        },
        &names);
    std::sort (names.begin(), names.end());
    return names;
}

std::vector<std::string> threadNames()
{
    std::vector<std::string> names;
    for (const auto& task : directoryEntries ("/proc/self/task"))
    {
        std::string name = "?";
        if (auto* comm = std::fopen (("/proc/self/task/" + task + "/comm").c_str(), "r"))
        {
            char text[64] = {};
            if (std::fgets (text, sizeof (text), comm) != nullptr)
                name = std::string (text, std::strcspn (text, "\n"));
            std::fclose (comm);
        }
        names.push_back (task + " " + name);
    }
    return names;
}

int openDescriptors()
{
    // opendir's own descriptor is listed while reading, and is the same every time.
    return static_cast<int> (directoryEntries ("/proc/self/fd").size());
}

} // namespace torvex::scan
