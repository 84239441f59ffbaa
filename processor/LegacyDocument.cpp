#include "processor/LegacyDocument.h"

#include "processor/TovalinderAudioProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

// The older XML document, from a host chunk or a preset file that nobody vouches for. Every
// number is checked before it is used: an index outside its table is skipped, a depth or a table
// point that is no finite number changes nothing, and slice data is brought into the ranges the
// audio thread relies on.

namespace
{
using CharPointer = juce::String::CharPointerType;

constexpr float kMaxModulationDepth = 1.0f;

// The framework's XML chunk form: its magic number, then the int32 text length, then the text.
constexpr const char* kXmlChunkMagic = "VC2!";
constexpr size_t kXmlChunkHeaderBytes = 8;

// The eight randomiser switches the document names; the loop window switch is not among them.
constexpr std::pair<const char*, bool RandomizeConfig::*> kRandomizeSwitches[] {
    { "pitch", &RandomizeConfig::rndPitch },
    { "filter", &RandomizeConfig::rndFilter },
    { "pan", &RandomizeConfig::rndPan },
    { "reverse", &RandomizeConfig::rndReverse },
    { "stutter", &RandomizeConfig::rndStutter },
    { "slice", &RandomizeConfig::rndSlice },
    { "ambient", &RandomizeConfig::rndAmbient },
    { "distortion", &RandomizeConfig::rndDistortion },
};

// An int read like the framework's getIntValue (white space, an optional "-", digits), except
// that one beyond the int range gives the nearest int: the framework's wraps, and negating its
// wrapped value is undefined.
std::int32_t intFrom (CharPointer text)
{
    constexpr auto limit = (std::int64_t) std::numeric_limits<std::int32_t>::max() + 1;

    text = text.findEndOfWhitespace();
    const auto negative = *text == '-';

    if (negative)
        ++text;

    std::int64_t magnitude = 0;

    for (auto c = *text; c >= '0' && c <= '9'; c = *++text)
        magnitude = std::min (limit, magnitude * 10 + (c - '0'));

    const auto value = negative ? -magnitude : magnitude;
    return (std::int32_t) juce::jlimit<std::int64_t> (std::numeric_limits<std::int32_t>::min(),
                                                      std::numeric_limits<std::int32_t>::max(), value);
}

// Calls `take` with the start and the end of each piece between commas, at most kMaxListEntries.
template <typename Take>
void forEachPiece (const juce::String& text, Take&& take)
{
    if (text.isEmpty())
        return;

    auto piece = text.getCharPointer();

    for (int count = 0; count < LegacyDocument::kMaxListEntries; ++count)
    {
        auto end = piece;

        while (! end.isEmpty() && *end != ',')
            ++end;

        take (piece, end);

        if (end.isEmpty())
            return;

        piece = end + 1;
    }
}

bool startsWith (CharPointer text, const char* prefix)
{
    return juce::CharacterFunctions::compareUpTo (text, juce::CharPointer_ASCII (prefix), (int) std::strlen (prefix)) == 0;
}

// Moves `text` past the first `terminator`, or to its end.
void skipPast (CharPointer& text, const char* terminator)
{
    text = juce::CharacterFunctions::find (text, juce::CharPointer_ASCII (terminator));

    if (! text.isEmpty())
        text += (int) std::strlen (terminator);
}

// Moves `text` past the ">" that ends the tag it is in, stepping over quoted attribute values;
// true when the tag ends with "/>" and so closes itself.
bool skipTag (CharPointer& text)
{
    juce::juce_wchar quote = 0, previous = 0;

    while (! text.isEmpty())
    {
        const auto c = text.getAndAdvance();

        if (quote != 0)
        {
            if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '>')
        {
            return previous == '/';
        }

        previous = c;
    }

    return false;
}

// The framework's parser steps past the end of its text after a character reference cut short by
// it. Earlier versions wrote only the five named references and numeric ones, each ended by ";":
// any other text after an "&" is refused before the parser sees it.
bool hasOnlyWellFormedReferences (CharPointer text)
{
    static constexpr const char* kNamedReferences[] = { "amp;", "quot;", "apos;", "lt;", "gt;" };

    for (; ! text.isEmpty(); ++text)
    {
        if (*text != '&')
            continue;

        ++text;

        if (*text == '#')
        {
            ++text;
            const auto hex = *text == 'x' || *text == 'X';

            if (hex)
                ++text;

            int digits = 0;

            for (; hex ? juce::CharacterFunctions::getHexDigitValue (*text) >= 0 : juce::CharacterFunctions::isDigit (*text); ++text)
                ++digits;

            if (digits == 0 || digits > (hex ? 8 : 12) || *text != ';')
                return false;

            continue;
        }

        const auto* named = std::find_if (std::begin (kNamedReferences), std::end (kNamedReferences), [&text] (const char* name)
                                          { return text.compareIgnoreCaseUpTo (juce::CharPointer_ASCII (name), (int) std::strlen (name)) == 0; });

        if (named == std::end (kNamedReferences))
            return false;

        text += (int) std::strlen (*named) - 1;
    }

    return true;
}

// The framework's parser loops for ever on a processing instruction inside an element when text
// follows it, wherever the instruction stands (in text or in what should be a quoted value). The
// only one ever written is the declaration in front, and a writer escapes every "<" of a value,
// so any "<?" after the first element opens is refused. The text is walked once with a pointer:
// an index into UTF-8 text is found by walking from its start, at every comment in front again.
bool hasInstructionsOnlyInFront (CharPointer text)
{
    for (text = juce::CharacterFunctions::find (text, (juce::juce_wchar) '<'); ! text.isEmpty();
         text = juce::CharacterFunctions::find (text + 1, (juce::juce_wchar) '<'))
    {
        const auto next = *(text + 1);

        if (next != '?' && next != '!')
            return juce::CharacterFunctions::find (text, juce::CharPointer_ASCII ("<?")).isEmpty();
    }

    return true;
}

// The framework's parser recurses once per level of elements, and expands the entities that a
// document type declares recursively, without end for an entity that names itself. So the markup
// is walked first: false when it declares a document type or opens elements deeper than
// kMaxDepth. Text that is no document at all may pass, for the parser to refuse.
bool isShallowWithoutDocumentType (CharPointer text)
{
    int depth = 0;

    for (;;)
    {
        text = juce::CharacterFunctions::find (text, (juce::juce_wchar) '<');

        if (text.isEmpty())
            return true;

        ++text;

        if (startsWith (text, "!--"))
        {
            skipPast (text, "-->");
        }
        else if (startsWith (text, "![CDATA["))
        {
            skipPast (text, "]]>");
        }
        else if (*text == '!')
        {
            return false;
        }
        else if (*text == '?')
        {
            skipPast (text, "?>");
        }
        else if (*text == '/')
        {
            depth = std::max (0, depth - 1);
            skipPast (text, ">");
        }
        else if (++depth > LegacyDocument::kMaxDepth)
        {
            return false;
        }
        else if (skipTag (text))
        {
            --depth;
        }
    }
}

std::optional<int> indexAttribute (const juce::XmlElement& element, const char* name, int count)
{
    const auto index = LegacyDocument::intAttribute (element, name);
    return index >= 0 && index < count ? std::optional<int> (index) : std::nullopt;
}

std::optional<float> depthAttribute (const juce::XmlElement& element, const char* name)
{
    const auto depth = element.getStringAttribute (name).getFloatValue();

    if (! std::isfinite (depth))
        return std::nullopt;

    return juce::jlimit (-kMaxModulationDepth, kMaxModulationDepth, depth);
}

// A number list in which a piece that is no finite number is the row's neutral value.
std::vector<float> finiteList (const juce::XmlElement& element, const char* name, float neutral)
{
    auto values = LegacyDocument::parseFloatList (element.getStringAttribute (name));

    for (auto& value : values)
        if (! std::isfinite (value))
            value = neutral;

    return values;
}

SliceData sliceDataOf (const juce::XmlElement& track)
{
    const SliceState neutral;
    SliceData data;
    data.sliceDiv = juce::jlimit (0, TrackSliceData::kMaxDivision, LegacyDocument::intAttribute (track, "sliceDiv"));
    data.slicePattern = LegacyDocument::parseIntList (track.getStringAttribute ("slicePattern"));
    data.transients = finiteList (track, "transients", 0.0f);
    data.stutter = finiteList (track, "stutter", neutral.stutter[0]);
    data.decay = finiteList (track, "decay", neutral.decay[0]);
    data.pan = finiteList (track, "pan", neutral.pan[0]);
    data.width = finiteList (track, "width", neutral.width[0]);
    data.reverse = finiteList (track, "reverse", neutral.reverse[0]);

    for (auto& entry : data.slicePattern)
        entry = juce::jlimit (TrackSliceData::kMutedStep, TrackSliceData::kMaxSlices - 1, entry);

    for (auto& marker : data.transients)
        marker = juce::jlimit (0.0f, 1.0f, marker);

    return data;
}

// The table's links, each replacing its parameter's earlier one as the editor's link does. A link
// to a parameter without a row, from an LFO outside the bank or with no finite depth is skipped.
Snapshot::ModulationLinks modulationMatrixOf (const juce::XmlElement* matrix, const ModulationTable& table)
{
    Snapshot::ModulationLinks links;

    if (matrix == nullptr)
        return links;

    for (const auto* link : matrix->getChildIterator())
    {
        const auto parameterID = link->getStringAttribute ("param");
        const auto lfo = indexAttribute (*link, "lfo", kNumLfos);
        const auto depth = depthAttribute (*link, "depth");

        if (table.getParameterIndex (parameterID) >= 0 && lfo.has_value() && depth.has_value())
            links[parameterID] = { { *lfo, *depth } };
    }

    return links;
}

// A slot's links keep every LFO of a parameter side by side.
Snapshot::ModulationLinks snapshotLinksOf (const juce::XmlElement* mods, const ModulationTable& table)
{
    Snapshot::ModulationLinks links;

    if (mods == nullptr)
        return links;

    for (const auto* link : mods->getChildIterator())
    {
        const auto parameterID = link->getStringAttribute ("p");
        const auto lfo = indexAttribute (*link, "i", kNumLfos);
        const auto depth = depthAttribute (*link, "d");

        if (table.getParameterIndex (parameterID) >= 0 && lfo.has_value() && depth.has_value())
            links[parameterID][*lfo] = *depth;
    }

    return links;
}

void applySnapshotElement (Snapshot& snapshot, const juce::XmlElement& element, const ModulationTable& table)
{
    if (const auto* parameters = element.getChildByName (LegacyDocument::kParametersTag))
        snapshot.parameterState = juce::ValueTree::fromXml (*parameters);

    snapshot.modulationLinks = snapshotLinksOf (element.getChildByName ("MODS"), table);

    if (const auto* tracks = element.getChildByName ("TRACK_DATA"))
        for (const auto* track : tracks->getChildIterator())
            if (const auto index = indexAttribute (*track, "index", Snapshot::kNumTracks))
                snapshot.sliceData[(size_t) *index] = sliceDataOf (*track);

    snapshot.used = true;
}

void applyLfoTables (const juce::XmlElement& tables, LfoBank& lfoBank)
{
    for (const auto* element : tables.getChildIterator())
    {
        const auto lfo = indexAttribute (*element, "index", kNumLfos);

        if (! lfo.has_value())
            continue;

        // A short list changes the first points only; a point that is no finite number keeps its
        // value.
        const auto points = LegacyDocument::parseFloatList (element->getStringAttribute ("table"));
        auto table = lfoBank[*lfo].getTable();

        for (size_t k = 0; k < std::min (table.size(), points.size()); ++k)
            if (std::isfinite (points[k]))
                table[k] = juce::jlimit (-1.0f, 1.0f, points[k]);

        lfoBank[*lfo].setTable (table);
    }
}

// The whole root as the parameter state, its extra children with it. A preset's root of another
// tag is taken as the parameter state all the same, never as a tree of a foreign type.
juce::ValueTree parameterStateOf (const juce::XmlElement& root)
{
    auto state = juce::ValueTree::fromXml (root);

    if (state.hasType (LegacyDocument::kParametersTag))
        return state;

    juce::ValueTree renamed (LegacyDocument::kParametersTag);
    renamed.copyPropertiesAndChildrenFrom (state, nullptr);
    return renamed;
}
} // namespace

//==============================================================================
std::vector<float> LegacyDocument::parseFloatList (const juce::String& text)
{
    std::vector<float> values;
    forEachPiece (text, [&values] (CharPointer start, CharPointer end) { values.push_back (juce::String (start, end).getFloatValue()); });
    return values;
}

std::vector<std::int32_t> LegacyDocument::parseIntList (const juce::String& text)
{
    std::vector<std::int32_t> values;
    forEachPiece (text, [&values] (CharPointer start, CharPointer) { values.push_back (intFrom (start)); });
    return values;
}

int LegacyDocument::intAttribute (const juce::XmlElement& element, const char* name)
{
    return intFrom (element.getStringAttribute (name).getCharPointer());
}

std::unique_ptr<juce::XmlElement> LegacyDocument::parse (const juce::String& text)
{
    const auto* bytes = text.toRawUTF8();

    if (! juce::CharPointer_UTF8::isValidString (bytes, (int) std::min ((size_t) std::numeric_limits<int>::max(), text.getNumBytesAsUTF8()))
        || ! isShallowWithoutDocumentType (text.getCharPointer())
        || ! hasInstructionsOnlyInFront (text.getCharPointer())
        || ! hasOnlyWellFormedReferences (text.getCharPointer()))
        return nullptr;

    return juce::parseXML (text);
}

std::unique_ptr<juce::XmlElement> LegacyDocument::readChunk (const void* data, size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    if (size <= kXmlChunkHeaderBytes || std::memcmp (bytes, kXmlChunkMagic, 4) != 0)
        return nullptr;

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return nullptr;

    const auto textBytes = (int) std::min ((size_t) length, size - kXmlChunkHeaderBytes);
    const auto* text = bytes + kXmlChunkHeaderBytes;

    if (! juce::CharPointer_UTF8::isValidString (text, textBytes))
        return nullptr;

    return parse (juce::String::fromUTF8 (text, textBytes));
}

//==============================================================================
void TovalinderAudioProcessor::applyLegacyDocument (const juce::XmlElement& root, LegacyDocumentSource source)
{
    const auto fromHost = source == LegacyDocumentSource::hostChunk;

    if (fromHost && root.getTagName() != LegacyDocument::kParametersTag)
        return;

    snapshotGlide.forgetPadSlot();

    // The listener takes no action on what the document writes, and a record button it moves is
    // no press.
    const SettingsWriter::Scope writing (settingsWriter);

    replaceModulation (modulationMatrixOf (root.getChildByName ("MODULATION_MATRIX"), modulation));

    if (const auto* tables = root.getChildByName ("LFO_TABLES"))
        applyLfoTables (*tables, lfoBank);

    if (const auto* slots = root.getChildByName ("SNAPSHOTS"))
    {
        for (auto& snapshot : snapshots)
            snapshot.used = false;

        for (const auto* element : slots->getChildIterator())
            if (const auto slot = indexAttribute (*element, "index", Snapshot::kNumSlots))
                applySnapshotElement (snapshots[(size_t) *slot], *element, modulation);
    }

    if (const auto* config = root.getChildByName ("RND_CONFIG"); config != nullptr && fromHost)
        for (const auto& [name, member] : kRandomizeSwitches)
            randomizeConfig.*member = config->getBoolAttribute (name, true);

    // A project never points the user's preset folder at a path that is no folder.
    if (const auto folder = root.getStringAttribute ("presetFolder");
        fromHost && juce::File::isAbsolutePath (folder) && juce::File (folder).isDirectory())
        setPresetFolder (juce::File (folder));

    // Locked parameters are not kept: the document gives them its values.
    settingsWriter.replaceState (parameterStateOf (root));
}
