// Build step, after JUCE's LV2 helper: each discrete parameter's scale points in the LV2 bundle's
// dsp.ttl in the parameter's own units. JUCE 7.0.5's helper writes a choice or switch parameter's
// range and default in its own units (Character 0 to 3) and its client reads a host's patch:Set
// value in those units, but the helper gives the scale points normalised values (0, 0.333333, ...),
// so a host offering "Punch" would send Warm's value. The scale points are written again from the
// plug-in's own parameters, in the helper's layout; any other difference from the helper's text
// fails the step, so a JUCE that writes them otherwise is noticed rather than overwritten.
//
// usage: torvex-lv2-scale-points LV2_BUNDLE

#include "processor/TorvexProcessor.h"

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

// The parameter's scale points, one Turtle line per element, ending its statement.
juce::StringArray scalePointLines (const juce::RangedAudioParameter& parameter)
{
    const auto steps = parameter.getNumSteps();
    juce::String text ("\tlv2:scalePoint ");

    for (int i = 0; i < steps; ++i)
    {
        const auto normalised = static_cast<float> (i) / static_cast<float> (steps - 1);
        text << (i != 0 ? ", " : "") << "[\n\t\trdfs:label \"" << parameter.getText (normalised, 1024)
             << "\" ;\n\t\trdf:value " << turtleNumber (parameter.convertFrom0to1 (normalised)) << " ;\n\t]";
    }

    return juce::StringArray::fromLines (text + " .");
}

bool isValueLine (const juce::String& line)
{
    return line.startsWith ("\t\trdf:value ");
}

// Replaces the scale points in the statement of one parameter; false when it has none.
bool rewriteScalePoints (juce::StringArray& lines, const juce::RangedAudioParameter& parameter)
{
    const auto subject = "plug:" + parameter.getParameterID();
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

    const auto written = scalePointLines (parameter);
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

    torvex::TorvexProcessor processor;
    auto rewritten = 0;

    for (auto* parameter : processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);

        if (ranged == nullptr)
            throw Failure { "parameter " + parameter->getName (64) + " has no range" };

        if (rewriteScalePoints (lines, *ranged))
            ++rewritten;
        else if (ranged->isDiscrete())
            throw Failure { "dsp.ttl gives the discrete parameter " + ranged->getParameterID() + " no scale points" };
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
    juce::ScopedJuceInitialiser_GUI juce;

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
