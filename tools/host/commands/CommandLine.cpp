#include "Command.h"

#include <iostream>

namespace torvex::host::cli
{

namespace
{

struct OptionSpec
{
    const char* name;
    // The next word is consumed whatever it looks like: "--set --json" makes "--json" the setting.
    bool takesValue;
    bool collects; // every value kept in order, not the last one
    bool emptyMeansUnset; // an empty text, as a script's empty variable gives, leaves the option unset
    const char* onlyFor; // the commands it belongs to, checked before the command is; null: checked after
};

// In the order their misuse is reported.
const OptionSpec optionTable[] {
    { "--set", true, true, false, nullptr },
    { "--block", true, false, false, nullptr },
    { "--format", true, false, true, nullptr },
    { "--seconds", true, false, false, nullptr },
    { "--preset", true, false, true, "render, state save and editor" },
    { "--closed", false, false, false, "editor" },
    { "--empty-window", false, false, false, "editor" },
    { "--scale", true, false, false, "editor" },
    { "--folder", true, false, true, "presets" },
};

// Matches the whole word, so "--block=64" is not found and ends as an unknown option.
const OptionSpec* findOption (const juce::String& name)
{
    for (const auto& option : optionTable)
        if (name == option.name)
            return &option;

    return nullptr;
}

struct CommandLine
{
    juce::StringArray positional;
    Invocation invocation;
    bool json = false;
    bool help = false;
    bool version = false;

    // A collecting option is stored in settings and has no entry in the options map, so has()
    // would miss it.
    bool given (const OptionSpec& option) const
    {
        return option.collects ? ! invocation.settings.isEmpty() : invocation.has (option.name);
    }
};

CommandLine parseCommandLine (int argc, char** argv)
{
    CommandLine line;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg = juce::String::fromUTF8 (argv[i]);

        if (arg == "--json")
            line.json = true;
        else if (arg == "--help" || arg == "-h")
            line.help = true;
        else if (arg == "--version")
            line.version = true;
        else if (arg.startsWith ("--set="))
            line.invocation.settings.add (arg.fromFirstOccurrenceOf ("=", false, false));
        else if (const auto* option = findOption (arg))
        {
            juce::String value;

            if (option->takesValue)
            {
                if (i + 1 >= argc)
                    throw UsageError { arg + " needs a value" };

                value = juce::String::fromUTF8 (argv[++i]);
            }

            if (option->collects)
                line.invocation.settings.add (value);
            else if (option->emptyMeansUnset && value.isEmpty())
                line.invocation.options.erase (arg);
            else
                line.invocation.options[arg] = value;
        }
        else if (arg.startsWith ("--"))
            throw UsageError { "unknown option " + arg };
        else
            line.positional.add (arg);
    }

    return line;
}

juce::StringArray wordsOf (const Command& command)
{
    return juce::StringArray::fromTokens (command.name, " ", "");
}

// The first row whose words all lead the positionals wins, so a row whose name begins another
// row's name has to stand after it.
const Command* findCommand (const std::vector<Command>& table, const juce::StringArray& positional)
{
    for (const auto& command : table)
    {
        const auto words = wordsOf (command);
        bool matches = positional.size() >= words.size();

        for (int i = 0; matches && i < words.size(); ++i)
            matches = positional[i] == words[i];

        if (matches)
            return &command;
    }

    return nullptr;
}

// A first word that starts two-word commands asks for one of their second words.
UsageError unknownCommand (const std::vector<Command>& table, const juce::StringArray& positional)
{
    // With rows "state save" and "state load", both "state" and "state x" give "state expects save
    // or load".
    juce::StringArray secondWords;

    for (const auto& command : table)
        if (const auto words = wordsOf (command); words.size() > 1 && words[0] == positional[0])
            secondWords.add (words[1]);

    if (! secondWords.isEmpty())
        return { positional[0] + " expects " + secondWords.joinIntoString (" or ") };

    return { "unknown command " + positional[0].quoted() };
}

std::string usageOf (const std::vector<Command>& table)
{
    std::string text = "usage:\n  torvex-host --version\n";

    for (const auto& command : table)
        text += std::string ("  torvex-host ") + command.name + " " + command.usage + "\n";

    return text;
}

// Void fields mean that the command has no JSON form, so its text is printed even with --json.
void print (const Outcome& outcome, bool json)
{
    if (json && ! outcome.fields.isVoid())
        std::cout << juce::JSON::toString (outcome.fields, false) << std::endl;
    else
        std::cout << outcome.text;
}

} // namespace

int runCommandLine (const std::vector<Command>& table, int argc, char** argv)
{
    auto line = parseCommandLine (argc, argv);

    if (line.version)
    {
        std::cout << "torvex-host " TORVEX_VERSION << std::endl;
        return exitOk;
    }

    if (line.help || line.positional.isEmpty())
    {
        (line.help ? std::cout : std::cerr) << usageOf (table);
        return line.help ? exitOk : exitUsage;
    }

    const auto* command = findCommand (table, line.positional);

    for (const auto& option : optionTable)
        if (option.onlyFor != nullptr && line.given (option) &&
            (command == nullptr || ! command->options.contains (option.name)))
            throw UsageError { juce::String (option.name) + " applies only to " + option.onlyFor };

    if (command == nullptr)
        throw unknownCommand (table, line.positional);

    // Counted after the command's first word, as the message has always counted them.
    const auto words = wordsOf (*command).size();

    if (line.positional.size() != words + command->arguments)
        throw UsageError { juce::String (command->name) + " expects " + juce::String (words - 1 + command->arguments) +
                           " argument(s), got " + juce::String (line.positional.size() - 1) };

    for (const auto& option : optionTable)
        if (option.onlyFor == nullptr && line.given (option) && ! command->options.contains (option.name))
            throw UsageError { juce::String (option.name) + " does not apply to this command" };

    line.invocation.arguments = line.positional;
    line.invocation.arguments.removeRange (0, words);
    print (command->handler (line.invocation), line.json);
    return exitOk;
}

} // namespace torvex::host::cli
