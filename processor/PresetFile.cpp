#include "processor/PresetFile.h"

#include "processor/CheckedValueTree.h"
#include "processor/StateTree.h"

#include <cstring>
#include <limits>

namespace
{
// Every header is 12 ASCII bytes and its 0 byte, as writeString writes it.
constexpr size_t kHeaderBytes = 13;
static_assert (sizeof ("MARROWIND_V7") == kHeaderBytes);

struct KnownHeader
{
    const char* text;
    int version;
};

constexpr KnownHeader kKnownHeaders[] = {
    { PresetFile::kHeader, 7 },
    { PresetFile::kVersion6Header, 6 },
    { PresetFile::kVersion5Header, 5 },
};

std::optional<int> versionOf (const void* data, size_t size)
{
    if (size < kHeaderBytes)
        return std::nullopt;

    for (const auto& header : kKnownHeaders)
        if (std::memcmp (data, header.text, kHeaderBytes) == 0)
            return header.version;

    return std::nullopt;
}

// The deepest element nesting of a document, counted from its tags without parsing it, and
// never less than the parser will meet: a start tag adds a level unless it ends in "/>" (quoted
// attribute values are skipped), an end tag takes one away, comments, CDATA sections,
// declarations and processing instructions add none. False once the count passes maxDepth.
bool nestsWithin (const juce::String& document, int maxDepth)
{
    auto text = document.getCharPointer();
    int depth = 0;

    const auto skipPast = [&text] (const char* end)
    {
        const auto found = juce::CharacterFunctions::indexOf (text, juce::CharPointer_ASCII (end));
        text = found < 0 ? text.findTerminatingNull() : text + found + (int) std::strlen (end);
    };

    while (! text.isEmpty())
    {
        if (*text != '<')
        {
            ++text;
            continue;
        }

        if (text.compareUpTo (juce::CharPointer_ASCII ("<!--"), 4) == 0)
            skipPast ("-->");
        else if (text.compareUpTo (juce::CharPointer_ASCII ("<![CDATA["), 9) == 0)
            skipPast ("]]>");
        else if (text[1] == '/')
        {
            depth = std::max (0, depth - 1);
            skipPast (">");
        }
        else if (text[1] == '!' || text[1] == '?')
        {
            skipPast (">");
        }
        else
        {
            juce::juce_wchar previous = 0;

            for (++text; ! text.isEmpty() && *text != '>'; ++text)
            {
                if (const auto quote = *text; quote == '"' || quote == '\'')
                    while (! (++text).isEmpty() && *text != quote) {}

                if (text.isEmpty())
                    break;

                previous = *text;
            }

            if (previous != '/' && ++depth > maxDepth)
                return false;
        }
    }

    return true;
}

// The 0-terminated text of the older files. The stream is left behind its 0 byte. False when the
// text has no end; a text that is not a well-formed document, or not valid UTF-8, gives no
// document.
bool readLegacyDocument (juce::MemoryInputStream& stream, std::unique_ptr<juce::XmlElement>& document)
{
    const auto* start = static_cast<const char*> (stream.getData()) + stream.getPosition();
    const auto remaining = (size_t) stream.getNumBytesRemaining();
    const auto* end = static_cast<const char*> (std::memchr (start, 0, remaining));

    if (end == nullptr)
        return false;

    stream.setPosition (stream.getPosition() + (end - start) + 1);
    const auto length = (size_t) (end - start);

    if (length > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (start, (int) length))
        return true;

    const auto text = juce::String::fromUTF8 (start, (int) length);

    if (nestsWithin (text, PresetFile::kMaxDocumentDepth))
        document = juce::XmlDocument::parse (text);

    return true;
}
} // namespace

juce::File PresetFile::sampleFolderFor (const juce::File& presetFile)
{
    // A file's name holds no separator, so the folder cannot lie anywhere but beside the file.
    return presetFile.getSiblingFile (presetFile.getFileNameWithoutExtension() + "_Samples");
}

juce::File PresetFile::sampleFileFor (const juce::File& sampleFolder, int trackNumber)
{
    return sampleFolder.getChildFile ("Track_" + juce::String (trackNumber) + ".wav");
}

std::optional<PresetFile> PresetFile::read (const void* data, size_t size, const std::array<int, kMaxTracks>& capacities)
{
    const auto version = versionOf (data, size);

    if (! version.has_value())
        return std::nullopt;

    juce::MemoryInputStream stream (data, size, false);
    stream.setPosition ((juce::int64) kHeaderBytes);

    PresetFile preset;
    preset.version = *version;

    if (preset.version == 7)
    {
        // The framework's form of an invalid tree is three bytes of which its reader takes one, so
        // the track part behind it could only be misread: no writer of this file writes one.
        const auto tree = CheckedValueTree::read (stream);

        if (! tree.has_value() || ! tree->isValid())
            return std::nullopt;

        if (tree->hasType (StateTree::kType))
            preset.stateTree = *tree;
    }
    else if (! readLegacyDocument (stream, preset.legacyDocument))
    {
        return std::nullopt;
    }

    // Every writer writes the count: a file that ends before it is cut short.
    if (stream.getNumBytesRemaining() < (juce::int64) sizeof (juce::int32))
        return std::nullopt;

    const auto trackCount = stream.readInt();

    if (trackCount < 0)
        return std::nullopt;

    preset.trackCount = std::min (trackCount, kMaxTracks);
    preset.tracks.resize ((size_t) preset.trackCount);

    for (int track = 0; track < preset.trackCount; ++track)
        if (! TrackRecord::read (stream, preset.version, capacities[(size_t) track], preset.tracks[(size_t) track]))
            return std::nullopt;

    return preset;
}
