#pragma once

#include "engine/TrackRecord.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

// A preset file (".marrowd"): a header with its 0 byte that names the version, the settings, the
// number of active tracks (int32) and one track record per track.
//
//   "MARROWIND_V7"  the state tree "MarrowindState" in the framework's stream form; records
//                   without audio, the loops lie in the sample folder.
//   "MARROWIND_V6"  an XML document as a 0-terminated text; records of version 6 without audio,
//                   the loops in the sample folder.
//   "MARROWIND_V5"  the same document; records of version 5, whose audio is always inside.
//
// The sample folder lies beside the file, named after it without its extension followed by
// "_Samples", and holds "Track_1.wav" to "Track_8.wav" for the tracks that had a loop.
//
// Reading takes the whole file into memory and checks all of it first, so that a file that does
// not hold together changes nothing at all. As in the host chunk, the last record may stop after
// its audio or before any of the slice fields that follow its pattern; a file that stops anywhere
// else is malformed.
struct PresetFile
{
    static constexpr const char* kHeader = "MARROWIND_V7";
    static constexpr const char* kVersion6Header = "MARROWIND_V6";
    static constexpr const char* kVersion5Header = "MARROWIND_V5";
    static constexpr const char* kExtension = ".marrowd";
    static constexpr int kMaxTracks = 8;

    // Also the version its track records are read as.
    int version = 7;

    // Version 7. Invalid when the file holds another tree than "MarrowindState": the tracks are
    // read all the same, as the host chunk's are.
    juce::ValueTree stateTree;

    // Versions 6 and 5; null when LegacyDocument::parse refuses the text. The tracks are read all
    // the same.
    std::unique_ptr<juce::XmlElement> legacyDocument;

    // As stored, limited to kMaxTracks; records past the eighth are not read.
    int trackCount = 0;
    std::vector<TrackRecord> tracks;

    bool hasSampleFiles() const noexcept { return version >= TrackRecord::kFirstVersionWithAudioFlag; }

    // Always a sibling of the preset file.
    static juce::File sampleFolderFor (const juce::File& presetFile);
    // trackNumber 1..8.
    static juce::File sampleFileFor (const juce::File& sampleFolder, int trackNumber);

    // nullopt when the bytes are no preset file of a known version, or a malformed one.
    // capacities: samples per channel of each track's buffers.
    static std::optional<PresetFile> read (const void* data, size_t size, const std::array<int, kMaxTracks>& capacities);
};
