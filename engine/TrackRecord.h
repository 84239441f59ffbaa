#pragma once

#include "engine/ReferenceCountedBuffer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

// The stream form of one track, little-endian through the framework's streams: loop length,
// state, play position, the audio as two raw blocks of floats, then the slice and step data. The
// record carries no version of its own; its container names it. The host chunk, preset files and
// the mix-down's private track copies all use it.
//
// Reading trusts nothing: every count is checked against the bytes that remain before anything
// is allocated or read, and a record that does not hold together is refused as a whole.
struct TrackRecord
{
    // Records of earlier versions have no hasAudio byte: their audio is always inside.
    static constexpr int kFirstVersionWithAudioFlag = 6;
    static constexpr int kMaxListEntries = 64;
    static constexpr int kNumStepRows = 5; // stutter, decay, pan, width, reverse

    int numSamples = 0;
    int state = 0;
    double playPosition = 0.0; // samples
    bool hasAudio = true;

    // Written: the track's own buffer, shared for as long as the record lives, or a copy of a loop
    // whose closing was not finished. Read: for a record that holds audio, a new buffer of the
    // track's capacity or more, committed when made so that the audio thread takes no page fault
    // in it; none for a record without audio.
    ReferenceCountedBuffer::Ptr audio;

    // False when a stream ended right after the audio: the track keeps its slice data.
    bool hasSliceData = false;
    std::int32_t sliceDiv = 0;

    // What the stream held. An absent list (a count above kMaxListEntries, skipped) leaves the
    // track's own entries as they are; a row holds only the entries that were read.
    std::optional<std::vector<std::int32_t>> slicePattern;
    std::array<std::vector<float>, kNumStepRows> stepRows;
    std::optional<float> sliceDecay;
    std::optional<float> sliceShift;
    std::optional<std::vector<float>> transients;

    // Appends the record; the audio blocks only when hasAudio is set and there is audio.
    void write (juce::OutputStream& stream) const;

    // Reads one record of the given version into `record`, for a track whose buffers hold
    // `capacity` samples (0 before the track is prepared). The stream must know its length.
    // False when the record is malformed; the stream position is then unspecified.
    static bool read (juce::InputStream& stream, int version, int capacity, TrackRecord& record);
};
