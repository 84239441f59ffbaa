#include "processor/PresetFile.h"

#include "processor/CheckedValueTree.h"
#include "processor/LegacyDocument.h"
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

    document = LegacyDocument::parse (juce::String::fromUTF8 (start, (int) length));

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
