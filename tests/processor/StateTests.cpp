/*
 * Exercises the processor's saved state from both ends: what getStateInformation writes, and what
 * setStateInformation accepts, corrects or refuses. Helpers build blobs either through JUCE's XML
 * writer or byte by byte, and the fixture feeds them to its processor and reads back the raw
 * parameter values. Value lists, ids and saved children share one index order, so a position means
 * the same parameter throughout. Tests that restore into the fixture first move the parameters off
 * their defaults, because a refused restore must leave them alone while an accepted one must
 * replace all nine. The refusal table is backed by a control test showing that its base state does
 * apply.
 */
#include "processor/TorvexProcessor.h"
#include "support/ParameterHelpers.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace torvex::testing
{
namespace
{

// Sizes the value lists, the id list and the default texts. A std::array given too few
// initialisers still compiles and fills the rest with zeros or null pointers, so all of those
// lists have to grow together with this count.
constexpr size_t numParameters = 9;
using Values = std::array<float, numParameters>; // real units, host order

// The position here is the index into every Values list, and expectSavedTreeIsClean compares saved
// children against it one by one. Reordering the entries means reordering each nine-value list in
// the tests too.
const std::array<const char*, numParameters> hostOrderIds { "amount",      "mode",        "output",
                                                            "bypass",      "amountPunch", "amountAir",
                                                            "amountDense", "mix",         "oversampling" };

// Four bytes of magic number and four of text length, both little-endian. The XML text follows,
// then one zero byte that the stored length leaves out, so a whole blob measures 8 + length + 1
// bytes.
constexpr int headerBytes = 8;
// Largest total size that is still accepted, counting header, text and any padding. The tests use
// both sides of the limit: 1,048,576 bytes restore and 1,048,577 are refused.
constexpr int maxBlobBytes = 1048576;

// A 0.1 grid value held in float sits up to about 4e-6 from its decimal at 100.
constexpr float gridTolerance = 1.0e-4f;

// Parses the text and lets JUCE write it again, so the blob holds JUCE's own form of the XML, with
// a declaration in front, rather than the literal passed in. Text that does not parse records a
// failure and gives an empty blob. The check is an EXPECT because a fatal ASSERT can't be used in
// a function that returns a value.
juce::MemoryBlock blobFromXml (const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    const auto xml = juce::parseXML (xmlText);
    EXPECT_NE (xml, nullptr) << "test XML does not parse: " << xmlText;

    if (xml != nullptr)
        juce::AudioProcessor::copyXmlToBinary (*xml, blob);

    return blob;
}

// JUCE's binary wrapping around text written byte for byte, for markup that an XmlElement cannot
// carry (comments, document type declarations, character data) and for damaged headers.
juce::MemoryBlock blobFromRawText (const std::string& text, juce::uint32 magic = 0x21324356u)
{
    // The default magic comes out as the bytes 56 43 32 21, which the new-instance test expects at
    // the start of a saved blob. The length is taken from the text as it stands and nothing is
    // parsed, so broken or cut-off XML still gets a consistent header.
    juce::MemoryOutputStream out;
    out.writeInt (static_cast<int> (magic));
    out.writeInt (static_cast<int> (text.size()));
    out.write (text.data(), text.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Overwrites bytes 4 to 7 with the length, lowest byte first, and leaves the text and the blob's
// size alone. A length of 0x213C, for example, is stored as 3C 21 00 00. The blob must already
// hold at least the eight header bytes.
void setStoredLength (juce::MemoryBlock& blob, juce::uint32 length)
{
    for (size_t i = 0; i < 4; ++i)
        blob[4 + i] = static_cast<char> ((length >> (8 * i)) & 0xffu);
}

int countMarkupOpenings (const juce::MemoryBlock& blob)
{
    int count = 0;

    // Starts behind the header because a length byte can happen to equal '<', and such a byte does
    // not count towards the limit.
    for (size_t i = headerBytes; i < blob.getSize(); ++i)
        count += blob[i] == '<' ? 1 : 0;

    return count;
}

// Each added child is self-closing and so contributes exactly one '<', which lets
// blobWithMarkupOpenings reach a target count by simple subtraction.
juce::String withExtraChildren (int count)
{
    juce::String extra;

    for (int i = 0; i < count; ++i)
        extra << "<Extra/>";

    return R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="amount" value="30"/>)" + extra +
           "</BrannowayTorvexState>";
}

// A state setting the Warm Amount to 30, padded with children that match no parameter until
// the blob holds the given number of '<' bytes after its header.
juce::MemoryBlock blobWithMarkupOpenings (int openings)
{
    // Without extras the blob has four openings: the XML declaration, the root's start tag, the
    // one PARAM and the root's end tag. A target of 128 therefore needs 124 extra children, and
    // 129 needs 125. The count is measured rather than assumed, and checked again on the finished
    // blob.
    const auto extra = openings - countMarkupOpenings (blobFromXml (withExtraChildren (0)));
    EXPECT_GE (extra, 0);
    auto blob = blobFromXml (withExtraChildren (extra));
    EXPECT_EQ (countMarkupOpenings (blob), openings);
    return blob;
}

// A complete state whose every value differs from both the defaults and the fixture's values.
const char* const applicableState =
    R"(<BrannowayTorvexState schemaVersion="5">)"
    R"(<PARAM id="amount" value="12.5"/><PARAM id="mode" value="3"/><PARAM id="output" value="-3.5"/>)"
    R"(<PARAM id="bypass" value="0"/><PARAM id="amountPunch" value="22.2"/><PARAM id="amountAir" value="44.4"/>)"
    R"(<PARAM id="amountDense" value="66.6"/><PARAM id="mix" value="80"/><PARAM id="oversampling" value="0"/>)"
    R"(</BrannowayTorvexState>)";

const Values applicableValues { 12.5f, 3.0f, -3.5f, 0.0f, 22.2f, 44.4f, 66.6f, 80.0f, 0.0f };

// Google Test builds a new fixture, and with it a new processor, for each test. Cases looped over
// inside one test share that processor, so those loops call setNonDefaultValues before every
// restore.
class StateTest : public ::testing::Test
{
protected:
    Values rawValues()
    {
        Values values {};

        // The raw values are in real units, not the normalised 0 to 1 range. JUCE returns a null
        // pointer for an unknown id, so each entry of hostOrderIds must name an existing
        // parameter.
        for (size_t i = 0; i < numParameters; ++i)
            values[i] = processor.parameters.getRawParameterValue (hostOrderIds[i])->load();

        return values;
    }

    // Moves every parameter away from its default, so that "unchanged" and "took the default"
    // are told apart.
    void setNonDefaultValues()
    {
        // None of these equals a value that a new instance starts with (50, 0, 2, 0, 50, 50, 50,
        // 50, 1). The continuous ones already lie on the 0.1 grid, which suits the tests that
        // compare them exactly after a save or a refused restore.
        const Values values { 61.2f, 2.0f, -7.5f, 1.0f, 12.3f, 88.8f, 3.4f, 71.1f, 3.0f };

        for (size_t i = 0; i < numParameters; ++i)
            setParameter (processor, hostOrderIds[i], values[i]);
    }

    void restore (const juce::MemoryBlock& blob)
    {
        processor.setStateInformation (blob.getData(), static_cast<int> (blob.getSize()));
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        return blob;
    }

    // The parsed tree owns its strings, so it stays valid after the local blob is gone. The result
    // is null if the saved bytes can't be read back as wrapped XML, which callers check before
    // using it.
    std::unique_ptr<juce::XmlElement> savedXml()
    {
        const auto blob = save();
        return juce::AudioProcessor::getXmlFromBinary (blob.getData(), static_cast<int> (blob.getSize()));
    }

    // After any accepted restore the next save holds exactly the current parameter set.
    void expectSavedTreeIsClean()
    {
        // Checks a fresh save rather than the restored input. Attributes such as "colour" or
        // "locked" and children such as Extra, Pad or Meta would raise the counts below if the
        // processor carried them over into its next save.
        const auto xml = savedXml();
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "BrannowayTorvexState");
        EXPECT_EQ (xml->getNumAttributes(), 1);
        EXPECT_EQ (xml->getStringAttribute ("schemaVersion"), "5");
        // Fatal, because the loop dereferences each child by index and JUCE returns null for an
        // index past the last one.
        ASSERT_EQ (xml->getNumChildElements(), static_cast<int> (numParameters));

        for (size_t i = 0; i < numParameters; ++i)
        {
            const auto* child = xml->getChildElement (static_cast<int> (i));
            EXPECT_EQ (child->getTagName(), "PARAM");
            EXPECT_EQ (child->getNumAttributes(), 2);
            EXPECT_EQ (child->getStringAttribute ("id"), hostOrderIds[i]);
        }
    }

    TorvexProcessor processor;
};

// Meant for values that went through decimal text and the 0.1 grid. Tests that need a parameter to
// be untouched compare the arrays with EXPECT_EQ instead, so even a tiny change shows up.
void expectValuesNear (const Values& actual, const Values& expected)
{
    for (size_t i = 0; i < numParameters; ++i)
        EXPECT_NEAR (actual[i], expected[i], gridTolerance) << hostOrderIds[i];
}

TEST_F (StateTest, NewInstanceWritesWrappedSingleLineXmlWithDefaults)
{
    const auto blob = save();
    // Guarantees that all eight header bytes can be read before the checks below index into them.
    ASSERT_GT (blob.getSize(), static_cast<size_t> (headerBytes + 1));

    const auto* bytes = static_cast<const unsigned char*> (blob.getData());
    EXPECT_EQ (bytes[0], 0x56);
    EXPECT_EQ (bytes[1], 0x43);
    EXPECT_EQ (bytes[2], 0x32);
    EXPECT_EQ (bytes[3], 0x21);

    // Assembles the length byte by byte, lowest first, so the result depends neither on the
    // machine's byte order nor on alignment. The size check that follows has to be fatal, as the
    // terminator is then read at offset 8 + length.
    const auto length = static_cast<size_t> (bytes[4]) | static_cast<size_t> (bytes[5]) << 8 |
                        static_cast<size_t> (bytes[6]) << 16 | static_cast<size_t> (bytes[7]) << 24;
    ASSERT_EQ (blob.getSize(), headerBytes + length + 1);
    EXPECT_EQ (bytes[headerBytes + length], 0);

    const std::string text (reinterpret_cast<const char*> (bytes + headerBytes), length);
    EXPECT_EQ (text.find ('\0'), std::string::npos);
    EXPECT_EQ (text.find ('\n'), std::string::npos);
    // Searching backwards from position 0 can match nowhere but at the very start, so a result of
    // 0 means the text begins with this prefix.
    EXPECT_EQ (text.rfind (R"(<?xml version="1.0" encoding="UTF-8"?> <BrannowayTorvexState schemaVersion="5">)", 0), 0u)
        << text;

    const auto xml = juce::parseXML (juce::String::fromUTF8 (text.data(), static_cast<int> (length)));
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "BrannowayTorvexState");
    ASSERT_EQ (xml->getNumChildElements(), static_cast<int> (numParameters));

    const std::array<const char*, numParameters> defaultTexts { "50.0", "0.0",  "2.0",  "0.0", "50.0",
                                                                "50.0", "50.0", "50.0", "1.0" };

    for (size_t i = 0; i < numParameters; ++i)
    {
        const auto* child = xml->getChildByAttribute ("id", hostOrderIds[i]);
        ASSERT_NE (child, nullptr) << hostOrderIds[i];
        EXPECT_EQ (child->getTagName(), "PARAM");
        EXPECT_EQ (child->getStringAttribute ("value"), defaultTexts[i]) << hostOrderIds[i];
    }
}

// Takes the defaults from a separate instance and restores them over changed values, so the text
// compared below comes from a processor that really had to replace its state. The comparison is
// literal: the order of children and attributes, the spacing and the number format are all part of
// what is saved.
TEST_F (StateTest, RestoredStateWritesNineParamsInHostOrder)
{
    TorvexProcessor fresh;
    juce::MemoryBlock defaults;
    fresh.getStateInformation (defaults);

    setNonDefaultValues();
    restore (defaults);

    const auto blob = save();
    // Reads up to the zero byte that ends the blob, so no length is passed.
    const juce::String text (static_cast<const char*> (blob.getData()) + headerBytes);
    EXPECT_EQ (text,
               R"(<?xml version="1.0" encoding="UTF-8"?> <BrannowayTorvexState schemaVersion="5">)"
               R"(<PARAM id="amount" value="50.0"/><PARAM id="mode" value="0.0"/><PARAM id="output" value="2.0"/>)"
               R"(<PARAM id="bypass" value="0.0"/><PARAM id="amountPunch" value="50.0"/>)"
               R"(<PARAM id="amountAir" value="50.0"/><PARAM id="amountDense" value="50.0"/>)"
               R"(<PARAM id="mix" value="50.0"/><PARAM id="oversampling" value="1.0"/></BrannowayTorvexState>)");
}

TEST_F (StateTest, RoundTripRestoresEveryValueAndRewritesIdenticalBytes)
{
    setNonDefaultValues();
    const auto before = rawValues();
    const auto first = save();

    TorvexProcessor second;
    second.setStateInformation (first.getData(), static_cast<int> (first.getSize()));

    // Exact equality on purpose: the decimal text has to lead back to the very same float,
    // otherwise each save and reopen could move a value a little.
    for (size_t i = 0; i < numParameters; ++i)
        EXPECT_EQ (second.parameters.getRawParameterValue (hostOrderIds[i])->load(), before[i]) << hostOrderIds[i];

    juce::MemoryBlock secondBlob;
    second.getStateInformation (secondBlob);
    // A never-restored instance writes the same bytes as the one that restored its state, so a
    // project does not look modified after it is merely reopened.
    EXPECT_EQ (secondBlob, first);

    restore (secondBlob);
    EXPECT_EQ (rawValues(), before);
    EXPECT_EQ (save(), secondBlob);

    // The second instance was last touched before the fixture's restore, so saving it again shows
    // that writing a state has no effect on later writes.
    juce::MemoryBlock secondAgain;
    second.getStateInformation (secondAgain);
    EXPECT_EQ (secondAgain, secondBlob);
}

// One input that must change nothing. The size is kept apart from the blob so that a case can pass
// a size that doesn't match its data. The sentinel for "use the real size" is -2 because -1 is
// itself one of the tested sizes.
struct RefusedBlob
{
    const char* why;
    juce::MemoryBlock blob;
    int sizeInBytes = -2; // -2: the blob's own size
    bool nullData = false;
};

// Nearly every case is the applicable state with a single thing wrong, so if it is applied by
// mistake the values visibly move. Labels are string literals, so the pointers stay valid after
// the local tables they were copied from are gone.
std::vector<RefusedBlob> refusedBlobs()
{
    const auto applicable = blobFromXml (applicableState);
    const juce::String applicableText (applicableState);
    std::vector<RefusedBlob> cases;

    cases.push_back ({ "null data", applicable, static_cast<int> (applicable.getSize()), true });
    cases.push_back ({ "size 0", applicable, 0 });
    cases.push_back ({ "size 7", applicable, 7 });
    cases.push_back ({ "negative size", applicable, -1 });

    // Zero bytes are appended while the header and the stored length still describe the complete,
    // valid text. That leaves the total size as the sole reason to refuse it.
    auto oversized = applicable;
    oversized.setSize (maxBlobBytes + 1, true);
    cases.push_back ({ "1,048,577 bytes", oversized });

    cases.push_back ({ "129 '<' after the header", blobWithMarkupOpenings (129) });

    // Places the markup between the amount and mode children. Code that applied values while still
    // reading would already have set the amount to 12.5 when it met the markup, and the test would
    // notice.
    const auto withMarkupAfterFirstChild = [&applicableText] (const char* markup)
    {
        const auto split = applicableText.indexOf ("<PARAM id=\"mode\"");
        return blobFromRawText (
            (applicableText.substring (0, split) + markup + applicableText.substring (split)).toStdString());
    };
    cases.push_back ({ "comment", withMarkupAfterFirstChild ("<!-- saved by a newer version -->") });
    cases.push_back ({ "CDATA", withMarkupAfterFirstChild ("<Note><![CDATA[x]]></Note>") });
    cases.push_back ({ "entity reference JUCE would parse as markup",
                       withMarkupAfterFirstChild (R"(&<PARAM id="mix" value="10"/>;)") });
    cases.push_back ({ "entity reference parsed as markup ending in a cut-off character reference",
                       withMarkupAfterFirstChild ("<Note>&<Note>&#x;</Note>") });
    cases.push_back ({ "document type declaration",
                       blobFromRawText (std::string ("<!DOCTYPE BrannowayTorvexState>") + applicableState) });

    cases.push_back (
        { "XML without binary header", juce::MemoryBlock (applicableState, std::strlen (applicableState)) });
    // Differs from the accepted magic number by one in its lowest byte, the first one in the blob.
    cases.push_back ({ "wrong magic number", blobFromRawText (applicableState, 0x21324357u) });

    auto zeroLength = applicable;
    setStoredLength (zeroLength, 0);
    cases.push_back ({ "stored length 0", zeroLength });

    // With only the top bit set, the length reads as -2147483648 when taken as a signed 32-bit
    // integer.
    auto negativeLength = applicable;
    setStoredLength (negativeLength, 0x80000000u);
    cases.push_back ({ "stored length negative", negativeLength });

    cases.push_back ({ "text that is not XML", blobFromRawText ("BrannowayTorvexState amount=30") });

    // The replacement changes the start and end tag alike, so the XML stays well formed and the
    // root's name is what must cause the refusal.
    cases.push_back (
        { "other root tag", blobFromXml (applicableText.replace ("BrannowayTorvexState", "TorvexState")) });
    cases.push_back ({ "root tag with a suffix",
                       blobFromXml (applicableText.replace ("BrannowayTorvexState", "BrannowayTorvexState2")) });

    struct Replacement
    {
        const char* why;
        const char* from;
        const char* to;
    };

    // A single non-finite value refuses the whole state, even in the last parameter, where the
    // eight before it are fine. Numbers count as well as words: 1e999 is far above the largest
    // double, roughly 1.8e308, and so reads as infinity.
    const Replacement nonFinite[] = {
        { "amount inf", R"("amount" value="12.5")", R"("amount" value="inf")" },
        { "amount nan", R"("amount" value="12.5")", R"("amount" value="nan")" },
        { "amount -inf", R"("amount" value="12.5")", R"("amount" value="-inf")" },
        { "amount overflowing to inf", R"("amount" value="12.5")", R"("amount" value="1e999")" },
        { "output -inf", R"("output" value="-3.5")", R"("output" value="-1e400")" },
        { "mix nan", R"("mix" value="80")", R"("mix" value="nan")" },
        { "bypass inf", R"("bypass" value="0")", R"("bypass" value="inf")" },
        { "oversampling nan, the last parameter", R"("oversampling" value="0")", R"("oversampling" value="nan")" },
        { "amountAir with an exponent past any int",
          R"("amountAir" value="44.4")",
          R"("amountAir" value="3333333333333333E33333333333333333350")" },
        { "mix with an exponent past any int", R"("mix" value="80")", R"("mix" value="0.5e+99999999999")" },
    };

    // JUCE's tree reader would size a memory block from each of these.
    const Replacement binaryAttributes[] = {
        { "binary attribute whose byte count overflows an int",
          R"(<PARAM id="mix" value="80"/>)",
          R"(<PARAM id="mix" value="80" base64:x="-2147483648.AAAA"/>)" },
        { "binary attribute of two gigabytes",
          R"(<PARAM id="mix" value="80"/>)",
          R"(<PARAM id="mix" value="80" base64:x="2000000000."/>)" },
        { "binary attribute with more data than its byte count",
          R"(<PARAM id="mix" value="80"/>)",
          R"(<PARAM id="mix" value="80" base64:x="1.AAAAAAAAAAAAAAAAAAAA"/>)" },
        { "binary attribute in place of a value",
          R"(<PARAM id="amount" value="12.5"/>)",
          R"(<PARAM id="amount" base64:value="8.AAAAAAAAAAA"/>)" },
        { "well-formed binary attribute on the root",
          R"(<BrannowayTorvexState schemaVersion="5">)",
          R"(<BrannowayTorvexState schemaVersion="5" base64:note="3.AAAA">)" },
        { "well-formed binary attribute on a child that matches no parameter",
          R"(</BrannowayTorvexState>)",
          R"(<Meta><Note base64:text="3.AAAA"/></Meta></BrannowayTorvexState>)" },
    };

    const auto addReplacements = [&] (const auto& replacements)
    {
        for (const auto& c : replacements)
        {
            const auto text = applicableText.replace (c.from, c.to);
            // Guards against a search text that no longer occurs in the applicable state. The
            // replacement would then do nothing, and the case would silently become a valid blob.
            EXPECT_NE (text, applicableText) << c.why;
            cases.push_back ({ c.why, blobFromXml (text) });
        }
    };

    addReplacements (nonFinite);
    addReplacements (binaryAttributes);

    // Refused as incomplete; the parser must never see them, as it steps over the end of the text
    // after a cut-off character reference.
    for (const auto* cut : { "&#x", "&#x3", "&#", "&#1", "&" })
        cases.push_back (
            { "text cut off in a character reference",
              blobFromRawText (R"(<BrannowayTorvexState><PARAM id="amount" value=")" + std::string (cut)) });

    return cases;
}

// Control for the refusal tests: if this state did not apply, "unchanged" would prove nothing
// there. It goes through both blob builders, since the refused cases are made with either one.
TEST_F (StateTest, TheApplicableStateApplies)
{
    setNonDefaultValues();
    restore (blobFromXml (applicableState));
    expectValuesNear (rawValues(), applicableValues);

    setNonDefaultValues();
    restore (blobFromRawText (applicableState));
    expectValuesNear (rawValues(), applicableValues);
}

TEST_F (StateTest, RefusedBlobLeavesEveryParameterUnchanged)
{
    setNonDefaultValues();
    const auto before = rawValues();
    const auto savedBefore = save();

    for (const auto& c : refusedBlobs())
    {
        SCOPED_TRACE (c.why);
        setNonDefaultValues(); // a wrongly applied case must not hide the next one
        const auto size = c.sizeInBytes == -2 ? static_cast<int> (c.blob.getSize()) : c.sizeInBytes;
        // The null case still passes the blob's real, acceptable size, so the size can't be what
        // gets it refused.
        processor.setStateInformation (c.nullData ? nullptr : c.blob.getData(), size);

        EXPECT_EQ (rawValues(), before);
        EXPECT_EQ (save(), savedBefore);
    }
}

TEST_F (StateTest, TextCutShortAnywhereIsRefused)
{
    // Includes cuts inside the root's start tag, which JUCE's parser alone would accept as a root
    // without children and so restore as an empty legacy state.
    setNonDefaultValues();
    const auto before = rawValues();
    const auto blob = blobFromXml (applicableState);
    const auto textLength = static_cast<juce::uint32> (blob.getSize()) - headerBytes - 1;

    // The bytes stay complete and just the stored length shrinks, from 1 up to one less than the
    // full text. Length 0 is among the refused blobs, and the full length is the state that
    // applies. The check is fatal because one wrongly applied cut would make all later comparisons
    // fail too.
    for (juce::uint32 length = 1; length < textLength; ++length)
    {
        auto truncated = blob;
        setStoredLength (truncated, length);
        restore (truncated);
        ASSERT_EQ (rawValues(), before) << "text cut to " << length << " bytes";
    }
}

// Confirms that JUCE's parser takes both constructs. If it rejected them itself, the matching
// refused cases would pass without saying anything about the screening.
TEST_F (StateTest, MarkupScreeningIsReachedByWellFormedXml)
{
    // The "<!" constructs are legal XML: only the screening keeps them out.
    const juce::String text (applicableState);
    EXPECT_NE (juce::parseXML ("<!DOCTYPE BrannowayTorvexState>" + text), nullptr);
    EXPECT_NE (juce::parseXML (text.replace ("<PARAM id=\"mode\"", "<!-- c --><PARAM id=\"mode\"")), nullptr);
}

TEST_F (StateTest, ScreeningBoundariesAccept)
{
    struct Accepted
    {
        const char* why;
        juce::MemoryBlock blob;
    };

    std::vector<Accepted> cases;

    // Sits on both limits at once: 128 openings, then zero bytes up to the largest accepted size.
    // The stored length still covers the XML alone, so the padding is not part of the text.
    auto largest = blobWithMarkupOpenings (128);
    largest.setSize (maxBlobBytes, true);
    cases.push_back ({ "128 '<' and 1,048,576 bytes", largest });

    // Replaces the zero terminator, which lies outside the stored length, so the XML is
    // unaffected. This '<' has no byte after it, which is the edge for any check that looks at the
    // following character.
    auto trailingOpening = blobFromXml (withExtraChildren (0));
    trailingOpening[trailingOpening.getSize() - 1] = '<';
    cases.push_back ({ "'<' as the last byte", trailingOpening });

    // An XML length of 0x213C puts the bytes '<' '!' into the header, which is not screened.
    const auto unpadded =
        blobFromXml (R"(<BrannowayTorvexState><PARAM id="amount" value="30"/><Pad note=""/></BrannowayTorvexState>)");
    // The unpadded text is the blob's size minus 9 bytes, and every added x makes it one byte
    // longer. This many therefore brings the text to exactly 0x213C, or 8508, bytes. Stored lowest
    // byte first, that length begins with 3C and 21, the codes for '<' and '!'.
    const auto padChars = 0x213C - static_cast<int> (unpadded.getSize()) + headerBytes + 1;
    ASSERT_GT (padChars, 0);
    const auto padded = blobFromXml (R"(<BrannowayTorvexState><PARAM id="amount" value="30"/><Pad note=")" +
                                     juce::String::repeatedString ("x", padChars) + R"("/></BrannowayTorvexState>)");
    ASSERT_EQ (padded[4], '<');
    ASSERT_EQ (padded[5], '!');
    cases.push_back ({ "'<!' inside the header", padded });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        setNonDefaultValues();
        restore (c.blob);
        // These blobs give nothing but an amount of 30. The three further amounts follow it, and
        // the remaining parameters take the values used for missing entries, with mix at 100
        // rather than a new instance's 50.
        expectValuesNear (rawValues(), { 30.0f, 0.0f, 2.0f, 0.0f, 30.0f, 30.0f, 30.0f, 100.0f, 1.0f });
        expectSavedTreeIsClean();
    }
}

// An accepted state and the complete parameter set expected after restoring it, including the
// parameters its XML does not mention.
struct SavedTree
{
    const char* what;
    const char* xml;
    Values restored; // amount, mode, output, bypass, amountPunch, amountAir, amountDense, mix, oversampling
};

// Expected rules for gaps: a missing amount gives 25 and a missing mix 100, where a new instance
// has 50 for both. Missing amountPunch, amountAir and amountDense copy a given amount, after it
// was limited and rounded: -3 gives 0 and 7.77 gives 7.8. An amount child without a value gives 50
// but leaves those three at 25. Non-finite text does no harm where it isn't used, as in an unknown
// id or a later duplicate.
const SavedTree savedTrees[] = {
    { "a single Warm Amount of 30",
      R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="amount" value="30"/></BrannowayTorvexState>)",
      { 30.0f, 0.0f, 2.0f, 0.0f, 30.0f, 30.0f, 30.0f, 100.0f, 1.0f } },
    { "no children",
      R"(<BrannowayTorvexState schemaVersion="5"/>)",
      { 25.0f, 0.0f, 2.0f, 0.0f, 25.0f, 25.0f, 25.0f, 100.0f, 1.0f } },
    { "an Amount without a value",
      R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="amount"/></BrannowayTorvexState>)",
      { 50.0f, 0.0f, 2.0f, 0.0f, 25.0f, 25.0f, 25.0f, 100.0f, 1.0f } },
    { "values out of range",
      R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="output" value="12"/><PARAM id="amount" value="-3"/>)"
      R"(<PARAM id="mode" value="7"/><PARAM id="mix" value="250"/><PARAM id="oversampling" value="-2"/>)"
      R"(<PARAM id="bypass" value="5"/></BrannowayTorvexState>)",
      { 0.0f, 3.0f, 6.0f, 1.0f, 0.0f, 0.0f, 0.0f, 100.0f, 0.0f } },
    { "values off the grid",
      R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="amount" value="7.77"/><PARAM id="mode" value="1.4"/>)"
      R"(<PARAM id="output" value="-18.04"/><PARAM id="bypass" value="0.3"/><PARAM id="amountDense" value="99.96"/>)"
      R"(<PARAM id="oversampling" value="2.6"/></BrannowayTorvexState>)",
      { 7.8f, 1.0f, -18.0f, 0.0f, 7.8f, 7.8f, 100.0f, 100.0f, 3.0f } },
    { "text that is no number",
      R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="amount" value="loud"/><PARAM id="mode" value="Punch"/>)"
      R"(<PARAM id="output" value=""/><PARAM id="mix" value="half"/></BrannowayTorvexState>)",
      { 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f } },
    { "a root tag in other letter case",
      R"(<brannowayTORVEXstate schemaVersion="5"><PARAM id="amount" value="30"/></brannowayTORVEXstate>)",
      { 30.0f, 0.0f, 2.0f, 0.0f, 30.0f, 30.0f, 30.0f, 100.0f, 1.0f } },
    { "schema version 1",
      R"(<BrannowayTorvexState schemaVersion="1"><PARAM id="amount" value="40"/><PARAM id="mix" value="60"/>)"
      R"(</BrannowayTorvexState>)",
      { 40.0f, 0.0f, 2.0f, 0.0f, 40.0f, 40.0f, 40.0f, 60.0f, 1.0f } },
    { "schema version 99",
      R"(<BrannowayTorvexState schemaVersion="99"><PARAM id="amount" value="40"/><PARAM id="mix" value="60"/>)"
      R"(</BrannowayTorvexState>)",
      { 40.0f, 0.0f, 2.0f, 0.0f, 40.0f, 40.0f, 40.0f, 60.0f, 1.0f } },
    { "no schema version",
      R"(<BrannowayTorvexState><PARAM id="amount" value="40"/><PARAM id="mix" value="60"/></BrannowayTorvexState>)",
      { 40.0f, 0.0f, 2.0f, 0.0f, 40.0f, 40.0f, 40.0f, 60.0f, 1.0f } },
    { "extra attributes and children that match no parameter",
      R"(<BrannowayTorvexState schemaVersion="5" colour="red"><PARAM id="amount" value="40" locked="1"/>)"
      R"(<PARAM id="tilt" value="3"/><PARAM id="drive" value="nan"/><Meta><PARAM id="mix" value="10"/></Meta>)"
      R"(</BrannowayTorvexState>)",
      { 40.0f, 0.0f, 2.0f, 0.0f, 40.0f, 40.0f, 40.0f, 100.0f, 1.0f } },
    { "duplicate ids, the first counts",
      R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="amount" value="30"/><PARAM id="output" value="-4"/>)"
      R"(<PARAM id="amount" value="70"/><PARAM id="output" value="5"/><PARAM id="mix" value="20"/>)"
      R"(<PARAM id="mix" value="nan"/></BrannowayTorvexState>)",
      { 30.0f, 0.0f, -4.0f, 0.0f, 30.0f, 30.0f, 30.0f, 20.0f, 1.0f } },
    { "children matched by id whatever their element name",
      R"(<BrannowayTorvexState schemaVersion="5"><Setting id="output" value="-4"/><amount id="amountAir" value="64"/>)"
      R"(</BrannowayTorvexState>)",
      { 25.0f, 0.0f, -4.0f, 0.0f, 25.0f, 64.0f, 25.0f, 100.0f, 1.0f } },
    { "ids in other letter case match nothing",
      R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="Output" value="-4"/><PARAM id="AMOUNT" value="70"/>)"
      R"(<PARAM id="amountpunch" value="70"/></BrannowayTorvexState>)",
      { 25.0f, 0.0f, 2.0f, 0.0f, 25.0f, 25.0f, 25.0f, 100.0f, 1.0f } },
    { "values too small for a double read as zero",
      R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="amount" value="40"/>)"
      R"(<PARAM id="amountAir" value="1e-99999999999999999999"/><PARAM id="output" value="-5E-3333333333333333333"/>)"
      R"(</BrannowayTorvexState>)",
      { 40.0f, 0.0f, 0.0f, 0.0f, 40.0f, 0.0f, 40.0f, 100.0f, 1.0f } },
    { "all nine in scrambled order",
      R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="oversampling" value="2"/><PARAM id="mix" value="0"/>)"
      R"(<PARAM id="amountDense" value="100"/><PARAM id="bypass" value="1"/><PARAM id="amountAir" value="0.1"/>)"
      R"(<PARAM id="output" value="-18"/><PARAM id="amountPunch" value="99.9"/><PARAM id="mode" value="2"/>)"
      R"(<PARAM id="amount" value="0"/></BrannowayTorvexState>)",
      { 0.0f, 2.0f, -18.0f, 1.0f, 99.9f, 0.1f, 100.0f, 0.0f, 2.0f } },
};

TEST_F (StateTest, CharacterReferencesInValuesAreDecodedBeforeReading)
{
    // Raw text, as an XmlElement would write the decoded characters. A reference past Unicode
    // decodes to bytes that are no number.
    setNonDefaultValues();
    // The first value decodes to the characters 3 and 0 and so reads as 30, and the second starts
    // with a decoded minus sign and reads as -4. The mix reads as 0, like other text that is no
    // number, instead of falling back to the 100 used when the child is missing.
    restore (blobFromRawText (
        R"(<BrannowayTorvexState schemaVersion="5"><PARAM id="amount" value="&#51;&#x30;"/>)"
        R"(<PARAM id="output" value="&#x2d;4"/><PARAM id="mix" value="&#4294967295;"/></BrannowayTorvexState>)"));
    expectValuesNear (rawValues(), { 30.0f, 0.0f, -4.0f, 0.0f, 30.0f, 30.0f, 30.0f, 0.0f, 1.0f });
    expectSavedTreeIsClean();
}

TEST_F (StateTest, SavedTreesRestoreToCurrentParameterSet)
{
    for (const auto& tree : savedTrees)
    {
        SCOPED_TRACE (tree.what);
        setNonDefaultValues();
        restore (blobFromXml (tree.xml));

        expectValuesNear (rawValues(), tree.restored);
        expectSavedTreeIsClean();

        // Compares the saved text as well as the live values, so a corrected input such as mode 7,
        // limited to 3, must also be written in its corrected form.
        const auto xml = savedXml();
        ASSERT_NE (xml, nullptr);

        for (size_t i = 0; i < numParameters; ++i)
            EXPECT_NEAR (xml->getChildElement (static_cast<int> (i))->getDoubleAttribute ("value"),
                         static_cast<double> (tree.restored[i]),
                         static_cast<double> (gridTolerance))
                << hostOrderIds[i];
    }
}

} // namespace
} // namespace torvex::testing
