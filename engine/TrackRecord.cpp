#include "engine/TrackRecord.h"

#include "engine/LoopTrack.h"

#include <cmath>
#include <type_traits>

// The audio travels as raw blocks of the machine's floats, which the format fixes as little-endian.
static_assert (! juce::ByteOrder::isBigEndian(), "track audio is written and read as little-endian raw blocks");

namespace
{
constexpr juce::int64 kValueBytes = 4; // every int32 and float32 of the record

enum class ListRead
{
    read,
    skipped,
    malformed
};

// Whether count values still fit in what the stream holds.
bool fits (juce::InputStream& stream, juce::int64 count)
{
    return count >= 0 && count * kValueBytes <= stream.getNumBytesRemaining();
}

// A field the stream must hold whole: a record cut inside a field is malformed, not read as 0.
template <typename Value>
bool readWhole (juce::InputStream& stream, Value& value)
{
    constexpr auto bytes = std::is_same_v<Value, bool> ? 1 : sizeof (Value);

    if (stream.getNumBytesRemaining() < (juce::int64) bytes)
        return false;

    if constexpr (std::is_same_v<Value, bool>)
        value = stream.readBool();
    else if constexpr (std::is_same_v<Value, float>)
        value = stream.readFloat();
    else if constexpr (std::is_same_v<Value, double>)
        value = stream.readDouble();
    else
        value = stream.readInt();

    return true;
}

// Samples per channel of the buffer a record goes into: the track's capacity, or the record's
// length when that is longer, or the fallback capacity for a track that has none yet.
int bufferSamplesFor (int capacity, int numSamples)
{
    const auto samples = std::max (capacity, numSamples);
    return samples < LoopTrack::kMinimumCapacity ? LoopTrack::kFallbackCapacity : samples;
}

// A count followed by that many values. A count above the list's limit skips the whole list, so
// that what follows is read from where it stands; a count below 0 reads nothing.
template <typename Value, typename ReadValue>
ListRead readList (juce::InputStream& stream, std::vector<Value>& values, ReadValue readValue)
{
    std::int32_t count = 0;

    if (! readWhole (stream, count))
        return ListRead::malformed;

    count = std::max (0, count);

    if (! fits (stream, count))
        return ListRead::malformed;

    if (count > TrackRecord::kMaxListEntries)
    {
        stream.skipNextBytes (count * kValueBytes);
        return ListRead::skipped;
    }

    values.resize ((size_t) count);

    for (auto& value : values)
        value = readValue (stream);

    return ListRead::read;
}

std::int32_t readInt32 (juce::InputStream& stream) { return stream.readInt(); }
float readFloat32 (juce::InputStream& stream) { return stream.readFloat(); }

bool readChannel (juce::InputStream& stream, juce::AudioBuffer<float>& audio, int channel, int numSamples)
{
    const auto bytes = (size_t) numSamples * sizeof (float);
    return stream.read (audio.getWritePointer (channel), bytes) == (int) bytes;
}

// The loop into a new buffer, which is silent and committed to its end when made (on the reading
// thread), so that the audio thread later takes no page fault in it. A record without audio gets
// no buffer: whatever is made for it is made when it is restored.
bool readAudio (juce::InputStream& stream, int capacity, TrackRecord& record)
{
    const auto withAudio = record.hasAudio && record.numSamples > 0;

    if (withAudio && ! fits (stream, record.numSamples))
        return false;

    const auto size = bufferSamplesFor (capacity, withAudio ? record.numSamples : 0);
    record.numSamples = std::min (record.numSamples, size);

    if (! withAudio)
        return true;

    record.audio = new ReferenceCountedBuffer (size);
    auto& audio = record.audio->buffer;
    const auto filled = record.numSamples;
    record.audio->commitFor (filled);

    if (! readChannel (stream, audio, 0, filled))
        return false;

    // A record that ends after its left channel plays that channel on both sides.
    if (stream.isExhausted())
        audio.copyFrom (1, 0, audio, 0, 0, filled);
    else if (! fits (stream, filled) || ! readChannel (stream, audio, 1, filled))
        return false;

    // A non-finite sample would stay in everything the loop feeds.
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* samples = audio.getWritePointer (channel);

        for (int i = 0; i < filled; ++i)
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
    }

    return true;
}

// The stream may end before each row, before the decay, the shift and the markers; anywhere else
// an end cuts a field.
bool readSliceData (juce::InputStream& stream, TrackRecord& record)
{
    record.hasSliceData = true;

    if (! readWhole (stream, record.sliceDiv))
        return false;

    std::vector<std::int32_t> pattern;
    const auto patternRead = readList (stream, pattern, readInt32);

    if (patternRead == ListRead::malformed)
        return false;

    if (patternRead == ListRead::read)
        record.slicePattern = std::move (pattern);

    for (auto& row : record.stepRows)
    {
        if (stream.isExhausted())
            return true;

        if (readList (stream, row, readFloat32) == ListRead::malformed)
            return false;
    }

    for (auto* value : { &record.sliceDecay, &record.sliceShift })
    {
        if (stream.isExhausted())
            return true;

        auto read = 0.0f;

        if (! readWhole (stream, read))
            return false;

        *value = read;
    }

    if (! stream.isExhausted())
    {
        std::vector<float> markers;
        const auto markersRead = readList (stream, markers, readFloat32);

        if (markersRead == ListRead::malformed)
            return false;

        if (markersRead == ListRead::read)
            record.transients = std::move (markers);
    }

    return true;
}

template <typename Value>
void writeList (juce::OutputStream& stream, const std::vector<Value>& values)
{
    stream.writeInt ((int) values.size());

    for (const auto value : values)
    {
        if constexpr (std::is_same_v<Value, float>)
            stream.writeFloat (value);
        else
            stream.writeInt (value);
    }
}

template <typename Value, size_t size>
std::vector<Value> firstEntries (const std::array<Value, size>& values, int count)
{
    return { values.begin(), values.begin() + juce::jlimit (0, (int) size, count) };
}
} // namespace

//==============================================================================
void TrackRecord::write (juce::OutputStream& stream) const
{
    stream.writeInt (numSamples);
    stream.writeInt (state);
    stream.writeDouble (playPosition);
    stream.writeBool (hasAudio);

    if (hasAudio && numSamples > 0 && audio != nullptr)
    {
        jassert (numSamples <= audio->getNumSamples());

        for (int channel = 0; channel < 2; ++channel)
            stream.write (audio->buffer.getReadPointer (channel), (size_t) numSamples * sizeof (float));
    }

    stream.writeInt (sliceDiv);
    writeList (stream, slicePattern.value_or (std::vector<std::int32_t>()));

    for (const auto& row : stepRows)
        writeList (stream, row);

    stream.writeFloat (sliceDecay.value_or (1.0f));
    stream.writeFloat (sliceShift.value_or (0.0f));
    writeList (stream, transients.value_or (std::vector<float>()));
}

bool TrackRecord::read (juce::InputStream& stream, int version, int capacity, TrackRecord& record)
{
    record = {};
    record.hasAudio = true;

    if (! readWhole (stream, record.numSamples) || ! readWhole (stream, record.state) || ! readWhole (stream, record.playPosition)
        || (version >= kFirstVersionWithAudioFlag && ! readWhole (stream, record.hasAudio)))
        return false;

    if (record.numSamples < 0 || ! readAudio (stream, capacity, record))
        return false;

    const auto position = record.playPosition;
    record.playPosition = std::isfinite (position) && position >= 0.0 && position < record.numSamples ? position : 0.0;

    return stream.isExhausted() || readSliceData (stream, record);
}

//==============================================================================
TrackRecord LoopTrack::makeRecord() const
{
    // A restore followed by a save before any block has run saves the restored loop, which is
    // still posted.
    const auto loop = getLoopAudio();
    TrackRecord record;
    record.audio = loop.buffer;
    record.numSamples = loop.buffer != nullptr ? loop.length : 0;
    record.state = loop.state;
    record.playPosition = loop.playPosition;

    const auto division = sliceDiv.load (std::memory_order_relaxed);
    const auto count = sliceCountFor (division, transientCount);
    record.hasSliceData = true;
    record.sliceDiv = division;
    record.slicePattern = firstEntries (slicePattern, count);
    record.stepRows = { firstEntries (stutter, count), firstEntries (decay, count), firstEntries (pan, count),
                        firstEntries (width, count), firstEntries (reverse, count) };
    record.sliceDecay = sliceDecay.load (std::memory_order_relaxed);
    record.sliceShift = sliceShift.load (std::memory_order_relaxed);
    record.transients = firstEntries (transients, transientCount);
    return record;
}

void LoopTrack::writeToStream (juce::OutputStream& stream, bool includeAudio) const
{
    auto record = makeRecord();
    record.hasAudio = includeAudio;
    record.write (stream);
}

bool LoopTrack::readFromStream (juce::InputStream& stream, int version)
{
    TrackRecord record;

    if (! TrackRecord::read (stream, version, capacity, record))
        return false;

    restore (std::move (record));
    return true;
}

void LoopTrack::restore (TrackRecord&& record)
{
    sliceDataInitialised = true;
    outputLevel = 0.0f;

    // A track saved in its first take holds no loop yet: it comes back ready to record, not
    // playing nothing, where its record button would only toggle an overdub. A record that says
    // "empty" is empty, whatever audio a foreign writer left in it.
    if (record.state == empty || record.numSamples == 0)
        record.audio = nullptr;
    // A loop whose audio the record left out (a preset's sample file that is missing) plays as
    // silence of its length.
    else if (record.audio == nullptr)
    {
        record.audio = new ReferenceCountedBuffer (bufferSamplesFor (capacity, record.numSamples));
        record.audio->commitFor (record.numSamples);
    }

    if (auto* buffer = record.audio.get())
    {
        buffer->postedLoopLength = record.numSamples;
        buffer->postedState = playing;
        buffer->postedPlayPosition = record.playPosition;
        buffer->playsFromWindowStart = false;
        buffer->leavesNoUndo = true;
        post (std::move (record.audio));
    }
    else
    {
        postEmptyLoop();
    }

    if (! record.hasSliceData)
        return;

    SliceData data;
    data.sliceDiv = record.sliceDiv;

    // Steps past the stored pattern play their own slice.
    if (record.slicePattern.has_value())
    {
        data.slicePattern = *record.slicePattern;

        for (auto step = (int) data.slicePattern.size(); step < kSteps; ++step)
            data.slicePattern.push_back (step);
    }

    data.stutter = record.stepRows[0];
    data.decay = record.stepRows[1];
    data.pan = record.stepRows[2];
    data.width = record.stepRows[3];
    data.reverse = record.stepRows[4];
    data.transients = record.transients.has_value() ? *record.transients : getTransients();
    setSliceData (data);

    if (record.sliceDecay.has_value() && std::isfinite (*record.sliceDecay))
        sliceDecay.store (*record.sliceDecay, std::memory_order_relaxed);

    if (record.sliceShift.has_value() && std::isfinite (*record.sliceShift))
        sliceShift.store (*record.sliceShift, std::memory_order_relaxed);
}
