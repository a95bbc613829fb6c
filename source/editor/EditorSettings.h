#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <array>

namespace torvex
{

// What the user chose for the editor across all projects: its size. Kept in a settings file of the
// user's own, never in a parameter or the saved state, so a project sounds and saves the same on a
// 4K screen and on a laptop. Every new editor reads it.
class EditorSettings
{
public:
    static constexpr std::array<int, 5> sizePercents { 75, 100, 125, 150, 200 };
    static constexpr int defaultSizePercent = 100;

    explicit EditorSettings (juce::File settingsFile = defaultFile())
        : file (std::move (settingsFile))
    {
    }

    // <configuration folder>/Brannoway/Torvex.settings. The configuration folder is
    // $XDG_CONFIG_HOME or ~/.config on Linux and %APPDATA% on Windows.
    static juce::File defaultFile() { return configurationFolder().getChildFile ("Brannoway/Torvex.settings"); }

    // The size the file holds; the default when the file is missing, unreadable or names a size
    // the menu does not offer.
    int sizePercent() const
    {
        const auto stored = open().getIntValue (sizeKey, defaultSizePercent);
        return isOffered (stored) ? stored : defaultSizePercent;
    }

    // Writes the file at once, so an editor opened next, in this host or another, starts at this
    // size. Returns false if the file cannot be written (the editor still shows the size).
    bool setSizePercent (int percent)
    {
        if (! isOffered (percent))
            return false;

        auto properties = open();
        properties.setValue (sizeKey, percent);
        return properties.saveIfNeeded();
    }

    static bool isOffered (int percent) noexcept
    {
        for (auto offered : sizePercents)
            if (offered == percent)
                return true;

        return false;
    }

private:
    static juce::File configurationFolder()
    {
#if JUCE_LINUX || JUCE_BSD
        // The XDG base directory rule: an absolute $XDG_CONFIG_HOME, else ~/.config. JUCE's own
        // lookup reads only ~/.config/user-dirs.dirs, which never names this folder.
        const auto configHome = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});

        if (juce::File::isAbsolutePath (configHome))
            return juce::File (configHome);

        return juce::File ("~/.config");
#else
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
#endif
    }

    static constexpr const char* sizeKey = "editorSizePercent";

    juce::PropertiesFile open() const
    {
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.millisecondsBeforeSaving = -1; // saved explicitly, never from a timer
        return juce::PropertiesFile (file, options);
    }

    juce::File file;
};

} // namespace torvex
