// Build step, after JUCE's LV2 helper: each discrete parameter's scale points in the LV2 bundle's
// dsp.ttl in the parameter's own units. JUCE 7.0.5's helper writes a choice or switch parameter's
// range and default in its own units (Character 0 to 3) and its client reads a host's patch:Set
// value in those units, but the helper gives the scale points normalised values (0, 0.333333, ...),
// so a host offering "Punch" would send Warm's value. The scale points are written again from the
// plug-in's parameter table, in the helper's layout; any other difference from the helper's text
// fails the step, so a JUCE that writes them otherwise is noticed rather than overwritten.
//
// usage: torvex-lv2-scale-points LV2_BUNDLE

#include "processor/ParameterTable.h"

#include <juce_core/juce_core.h>

#include <iostream>

namespace
{

struct Failure
{
    juce::String message;
};

// A number as the helper writes every number in the Turtle: through its output stream.
juce::String turtleNumber (float value)
{
    juce::MemoryOutputStream out;
    out << value;
    return out.toString();
}

// A discrete parameter's scale points, each step of its range with its text, one Turtle line per
// element, ending its statement.
juce::StringArray scalePointLines (const torvex::ParameterSpec& spec)
{
    const auto steps = juce::roundToInt ((spec.end - spec.start) / spec.step) + 1;
    juce::String text ("\tlv2:scalePoint ");

    for (int i = 0; i < steps; ++i)
    {
        const auto value = spec.start + static_cast<float> (i) * spec.step;
        text << (i != 0 ? ", " : "") << "[\n\t\trdfs:label \"" << torvex::valueText (spec, value)
             << "\" ;\n\t\trdf:value " << turtleNumber (value) << " ;\n\t]";
    }

    return juce::StringArray::fromLines (text + " .");
}

bool isValueLine (const juce::String& line)
{
    return line.startsWith ("\t\trdf:value ");
}

// Replaces the scale points in the statement of one parameter; false when it has none.
bool rewriteScalePoints (juce::StringArray& lines, const torvex::ParameterSpec& spec)
{
    const auto subject = "plug:" + juce::String (spec.id);
    const auto start = lines.indexOf (subject);

    if (start < 0)
        throw Failure { "dsp.ttl has no statement for " + subject };

    auto end = start;
    while (end < lines.size() && ! lines[end].endsWith (" ."))
        ++end;

    if (end == lines.size())
        throw Failure { "the statement for " + subject + " in dsp.ttl has no end" };

    auto first = start;
    while (first <= end && ! lines[first].startsWith ("\tlv2:scalePoint "))
        ++first;

    if (first > end)
        return false;

    if (spec.kind == torvex::ParameterKind::number)
        throw Failure { "dsp.ttl gives the continuous parameter " + juce::String (spec.id) + " scale points" };

    const auto written = scalePointLines (spec);
    const auto count = end + 1 - first;

    if (written.size() != count)
        throw Failure { subject + " has " + juce::String (count) + " lines of scale points in dsp.ttl, the plug-in " +
                        juce::String (written.size()) };

    for (int i = 0; i < count; ++i)
    {
        if (written[i] != lines[first + i] && ! (isValueLine (written[i]) && isValueLine (lines[first + i])))
            throw Failure { subject + "'s scale points differ from the plug-in's in more than their values: \"" +
                            lines[first + i] + "\" in dsp.ttl, \"" + written[i] + "\" from the plug-in" };

        lines.set (first + i, written[i]);
    }

    return true;
}

void run (const juce::File& lv2Bundle)
{
    const auto dsp = lv2Bundle.getChildFile ("dsp.ttl");
    const auto before = dsp.loadFileAsString();
    auto lines = juce::StringArray::fromLines (before);

    if (lines.isEmpty())
        throw Failure { "no dsp.ttl in " + lv2Bundle.getFullPathName() };

    auto rewritten = 0;

    for (const auto& spec : torvex::parameterTable)
    {
        if (rewriteScalePoints (lines, spec))
            ++rewritten;
        else if (spec.kind != torvex::ParameterKind::number)
            throw Failure { "dsp.ttl gives the discrete parameter " + juce::String (spec.id) + " no scale points" };
    }

    // Every scale point list in the file belongs to one of the parameters just written.
    const auto lists = std::count_if (
        lines.begin(), lines.end(), [] (const juce::String& line) { return line.startsWith ("\tlv2:scalePoint "); });

    if (lists != rewritten)
        throw Failure { "dsp.ttl has " + juce::String (static_cast<int> (lists)) + " scale point lists, the plug-in " +
                        juce::String (rewritten) + " discrete parameters" };

    const auto after = lines.joinIntoString ("\n");

    if (after != before && ! dsp.replaceWithText (after, false, false, "\n"))
        throw Failure { "cannot write " + dsp.getFullPathName() };

    std::cout << "torvex-lv2-scale-points: " << rewritten << " discrete parameters' scale points in "
              << dsp.getFullPathName() << std::endl;
}

} // namespace

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: torvex-lv2-scale-points LV2_BUNDLE" << std::endl;
        return 2;
    }

    try
    {
        run (juce::File (juce::String::fromUTF8 (argv[1])));
        return 0;
    }
    catch (const Failure& failure)
    {
        std::cerr << "torvex-lv2-scale-points: " << failure.message << std::endl;
        return 1;
    }
}
