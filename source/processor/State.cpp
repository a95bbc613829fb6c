#include "TorvexProcessor.h"

#include "SavedNumber.h"

#include <cmath>

namespace torvex
{

namespace
{
constexpr int schemaVersion = 5;
constexpr int maxStateBytes = 1 << 20;
constexpr int maxMarkupOpenings = 128;
constexpr int binaryHeaderBytes = 8; // magic number and XML length of JUCE's binary XML wrapping
constexpr juce::uint32 binaryXmlMagic = 0x21324356;

const juce::Identifier schemaVersionAttribute { "schemaVersion" };
const juce::Identifier idAttribute { "id" };
const juce::Identifier valueAttribute { "value" };
const juce::Identifier paramType { "PARAM" };

// A state holds no more markup than nine parameters need, and never any "<!" construct
// (comments, document type declarations, character data) or "&<", which the parser must never see.
bool passesScreening (const void* data, int sizeInBytes) noexcept
{
    if (data == nullptr || sizeInBytes < binaryHeaderBytes || sizeInBytes > maxStateBytes)
        return false;

    const auto* bytes = static_cast<const unsigned char*> (data);
    auto openings = 0;

    for (int i = binaryHeaderBytes; i < sizeInBytes; ++i)
    {
        if (bytes[i] != '<')
            continue;

        if (++openings > maxMarkupOpenings)
            return false;

        // JUCE's parser takes an entity reference whose name starts with '<' ("&<a>...;") for markup
        // and parses it again from a copy of its own, which has no closing '>' to stop a cut-off
        // character reference there from stepping over the copy's end.
        if (i > binaryHeaderBytes && bytes[i - 1] == '&')
            return false;

        if (i + 1 < sizeInBytes && bytes[i + 1] == '!')
            return false;

        // A processing instruction anywhere but the declaration at the start of the text sends
        // JUCE's parser into an endless loop when text follows it inside an element.
        if (i + 1 < sizeInBytes && bytes[i + 1] == '?' && i != binaryHeaderBytes)
            return false;
    }

    return true;
}

// JUCE's string and XML code steps over a UTF-8 lead byte's continuation bytes without looking
// for the end of the text, so a malformed sequence at the end of the text reads past the blob.
// Only text that getXmlFromBinary would parse is checked: min(stored length, size - 8) bytes.
bool xmlTextIsValidUtf8 (const void* data, int sizeInBytes)
{
    if (sizeInBytes <= binaryHeaderBytes)
        return true;

    const auto* bytes = static_cast<const char*> (data);
    const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));

    if (storedLength <= 0)
        return true;

    return juce::CharPointer_UTF8::isValidString (bytes + binaryHeaderBytes,
                                                  juce::jmin (sizeInBytes - binaryHeaderBytes, storedLength));
}

// What getXmlFromBinary looks for before it parses anything.
bool hasBinaryXmlHeader (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    return sizeInBytes > binaryHeaderBytes && juce::ByteOrder::littleEndianInt (bytes) == binaryXmlMagic &&
           static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4)) > 0;
}

// The text getXmlFromBinary parses: the stored length or the rest of the blob, whichever is
// shorter, up to the first null. Only called once the header has been checked.
juce::String xmlTextOf (const void* data, int sizeInBytes)
{
    const auto* bytes = static_cast<const char*> (data);
    const auto storedLength = static_cast<int> (juce::ByteOrder::littleEndianInt (bytes + 4));
    return juce::String::fromUTF8 (bytes + binaryHeaderBytes,
                                   juce::jmin (sizeInBytes - binaryHeaderBytes, storedLength));
}

// JUCE's parser hands back a bare root element for text cut off inside the root's start tag, which
// would apply a damaged state as if it had no parameters at all. A whole document ends with the
// '>' that closes its root. Checked before parsing: a character reference cut off by the end of the
// text ("&#x") makes the parser step over the terminating null and read on past the text.
bool xmlTextIsComplete (const juce::String& text)
{
    return text.trimEnd().endsWithChar ('>');
}

// JUCE's tree reader decodes any attribute named "base64:..." into a memory block whose size it
// takes from the text unchecked, so a small state could ask for gigabytes or write past a block too
// small for its data. This product never writes one and reads its states without that reader, but a
// state that names one anywhere is refused, so no path to it is left open.
bool namesBinaryAttribute (const juce::String& text)
{
    return text.contains ("base64:");
}

// Reads a saved "value" as a double, the fallback when it has none; false when it is infinite or
// not a number.
bool readFiniteValue (const juce::XmlElement& child, double fallback, double& result)
{
    const auto* text = child.getStringAttribute (valueAttribute).toRawUTF8();
    result = child.hasAttribute (valueAttribute) ? readSavedNumber (text) : fallback;
    return std::isfinite (result);
}
} // namespace

namespace
{
// Orders the saved children as the host sees the parameters. The parameter tree of a new
// instance keeps them sorted by id instead, so without this a project saved before and after a
// restore would differ byte for byte although every value is the same.
void putInHostOrder (juce::ValueTree& state)
{
    auto placed = 0;

    for (const auto& spec : parameterTable)
    {
        const auto child = state.getChildWithProperty (idAttribute, juce::String (spec.id));

        if (child.isValid())
            state.moveChild (state.indexOf (child), placed++, nullptr);
    }
}
} // namespace

namespace
{
// The values a saved element's PARAM children give every parameter: clamped and snapped to its
// range, its default (or an older state's rule) where the element has none; none when a value is
// not a finite number.
std::optional<ParameterValues>
readParameterValues (const ParameterHandles& handles, const juce::XmlElement& parent, float legacyAmount)
{
    ParameterValues values;

    for (const auto& spec : parameterTable)
    {
        const auto& parameter = handles[spec.parameter];
        const auto& range = parameter.getNormalisableRange();
        const auto defaultValue = range.convertFrom0to1 (parameter.getDefaultValue());
        const auto* child = parent.getChildByAttribute (idAttribute, spec.id);
        float value = defaultValue;

        if (child != nullptr)
        {
            double savedValue = 0.0;

            if (! readFiniteValue (*child, static_cast<double> (defaultValue), savedValue))
                return std::nullopt;

            const auto start = static_cast<double> (range.start);
            const auto clamped = savedValue < start ? start : std::min (static_cast<double> (range.end), savedValue);
            value = range.snapToLegalValue (static_cast<float> (clamped));
        }
        else if (spec.whenMissing == WhenMissing::loadsLegacyAmount)
        {
            value = legacyAmount;
        }
        else if (spec.whenMissing == WhenMissing::loadsOwnValue)
        {
            value = spec.missingValue;
        }

        values[spec.parameter] = value;
    }

    return values;
}

void appendParameters (juce::ValueTree& parent, const ParameterValues& values)
{
    for (const auto& spec : parameterTable)
    {
        juce::ValueTree param (paramType);
        param.setProperty (idAttribute, juce::String (spec.id), nullptr);
        param.setProperty (valueAttribute, static_cast<double> (values[spec.parameter]), nullptr);
        parent.appendChild (param, nullptr);
    }
}

// The parameters of a comparison slot: a slot is written with every parameter, and one it lacks is
// filled in as for the root.
ReadParameters slotParameterReader (const ParameterHandles& handles)
{
    return [&handles] (const juce::XmlElement& slot)
    { return readParameterValues (handles, slot, legacyAmountDefault); };
}
} // namespace

void TorvexProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const auto state = presets.stateToSave (
        [this] (const std::optional<ParameterValues>& arrivingValues)
        {
            auto tree =
                arrivingValues.has_value() ? juce::ValueTree (parameters.state.getType()) : parameters.copyState();

            if (arrivingValues.has_value())
                appendParameters (tree, *arrivingValues);

            tree.setProperty (schemaVersionAttribute, schemaVersion, nullptr);

            putInHostOrder (tree);
            return tree;
        },
        appendParameters);

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

namespace
{
struct SavedState
{
    ParameterValues values;
    SavedComparison comparison;
};

std::optional<SavedState>
readState (const ParameterHandles& handles, const juce::Identifier& stateType, const void* data, int sizeInBytes)
{
    if (! passesScreening (data, sizeInBytes) || ! xmlTextIsValidUtf8 (data, sizeInBytes) ||
        ! hasBinaryXmlHeader (data, sizeInBytes))
        return std::nullopt;

    const auto text = xmlTextOf (data, sizeInBytes);

    if (! xmlTextIsComplete (text) || namesBinaryAttribute (text))
        return std::nullopt;

    // The parse getXmlFromBinary would do. The parameters are read from the elements themselves:
    // for each id the first child that carries it, as a value tree's getChildWithProperty finds it.
    const auto xml = juce::parseXML (text);

    // Any letter case is accepted; hasTagName would accept it too but asserts on it.
    if (xml == nullptr || ! xml->getTagName().equalsIgnoreCase (stateType.toString()))
        return std::nullopt;

    auto legacyAmount = legacyAmountDefault;

    if (const auto* savedAmount = xml->getChildByAttribute (idAttribute, specOf (Parameter::warmAmount).id))
    {
        double value = 0.0;

        if (! readFiniteValue (*savedAmount, static_cast<double> (legacyAmountDefault), value))
            return std::nullopt;

        const auto narrowed = static_cast<float> (value);
        legacyAmount = narrowed < 0.0f ? 0.0f : std::min (100.0f, narrowed);
    }

    const auto values = readParameterValues (handles, *xml, legacyAmount);
    const auto comparison = readComparison (*xml, slotParameterReader (handles));

    if (! values.has_value() || ! comparison.has_value())
        return std::nullopt;

    return SavedState { *values, *comparison };
}
} // namespace

std::optional<ParameterValues> TorvexProcessor::valuesInState (const void* data, int sizeInBytes) const
{
    if (const auto saved = readState (parameterHandles, parameters.state.getType(), data, sizeInBytes))
        return saved->values;

    return std::nullopt;
}

juce::MemoryBlock TorvexProcessor::presetState (const juce::String& name, const ParameterValues& values) const
{
    juce::ValueTree state (parameters.state.getType());
    state.setProperty (schemaVersionAttribute, schemaVersion, nullptr);
    appendParameters (state, values);

    state.appendChild (comparisonElement (Slot::a, { values, name, values }, std::nullopt, appendParameters), nullptr);

    juce::MemoryBlock blob;

    if (auto xml = state.createXml())
        copyXmlToBinary (*xml, blob);

    return blob;
}

void TorvexProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto stateType = parameters.state.getType();
    const auto saved = readState (parameterHandles, stateType, data, sizeInBytes);

    if (! saved.has_value())
        return;

    const auto& values = saved->values;
    juce::ValueTree rebuilt (stateType);
    appendParameters (rebuilt, values);
    rebuilt.setProperty (schemaVersionAttribute, schemaVersion, nullptr);
    parameters.replaceState (rebuilt);
    presets.restore (saved->comparison, values);
}

} // namespace torvex
