#pragma once

#include "engine/TrackRecord.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <optional>
#include <vector>

// The chunk the host keeps in its project: the text "MARROWIND_DAW_V1" with its 0 byte, the state
// tree "MarrowindState" in the framework's stream form, the number of active tracks (int32) and
// one track record with its audio for each of those tracks. The framework's VST 3 client appends
// its own trailer and strips it again before the processor sees the chunk.
//
// Reading takes the whole chunk into memory first, so that a chunk that does not hold together
// changes nothing at all. The format allows a chunk to stop right after its tree (no tracks), and
// its last record to stop after its left channel, after its audio, or before any of the slice
// fields that follow the pattern; a chunk that stops anywhere else is malformed.
struct DawStateChunk
{
    static constexpr const char* kHeader = "MARROWIND_DAW_V1";
    static constexpr int kTrackRecordVersion = 7;
    static constexpr int kMaxTracks = 8;

    // Invalid when the chunk's tree is another one than "MarrowindState": the tracks are read all
    // the same.
    juce::ValueTree stateTree;
    // As stored, limited to kMaxTracks; records past the eighth are not read. A negative count, like
    // an invalid tree, makes the chunk malformed.
    int trackCount = 0;
    std::vector<TrackRecord> tracks;

    static bool hasHeader (const void* data, size_t size);

    // nullopt when the chunk is malformed. capacities: samples per channel of each track's buffers.
    static std::optional<DawStateChunk> read (const void* data, size_t size, const std::array<int, kMaxTracks>& capacities);
};

// An older chunk that holds the state tree "MarrowindState" alone; an invalid tree when the data
// is not one.
juce::ValueTree readTreeOnlyChunk (const void* data, size_t size);
