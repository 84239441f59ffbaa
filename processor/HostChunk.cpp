#include "processor/HostChunk.h"

#include "processor/CheckedValueTree.h"
#include "processor/StateTree.h"
#include "processor/TovalinderAudioProcessor.h"

#include <cstring>

namespace
{
// The header with its 0 byte, as writeString writes it.
constexpr size_t kHeaderBytes = 17;
static_assert (sizeof ("MARROWIND_DAW_V1") == kHeaderBytes);
} // namespace

bool DawStateChunk::hasHeader (const void* data, size_t size)
{
    return size >= kHeaderBytes && std::memcmp (data, kHeader, kHeaderBytes) == 0;
}

std::optional<DawStateChunk> DawStateChunk::read (const void* data, size_t size, const std::array<int, kMaxTracks>& capacities)
{
    if (! hasHeader (data, size))
        return std::nullopt;

    juce::MemoryInputStream stream (data, size, false);
    stream.setPosition ((juce::int64) kHeaderBytes);

    // The framework's form of an invalid tree is three bytes of which its reader takes one, so the
    // track part behind it could only be misread: no writer of this chunk writes one.
    const auto tree = CheckedValueTree::read (stream);

    if (! tree.has_value() || ! tree->isValid())
        return std::nullopt;

    DawStateChunk chunk;

    if (tree->hasType (StateTree::kType))
        chunk.stateTree = *tree;

    // A chunk that ends right after its tree has a track count of 0; one cut inside the count is
    // malformed.
    const auto remaining = stream.getNumBytesRemaining();

    if (remaining > 0 && remaining < (juce::int64) sizeof (juce::int32))
        return std::nullopt;

    const auto trackCount = stream.readInt();

    if (trackCount < 0)
        return std::nullopt;

    chunk.trackCount = std::min (trackCount, kMaxTracks);
    chunk.tracks.resize ((size_t) chunk.trackCount);

    for (int track = 0; track < chunk.trackCount; ++track)
        if (! TrackRecord::read (stream, kTrackRecordVersion, capacities[(size_t) track], chunk.tracks[(size_t) track]))
            return std::nullopt;

    return chunk;
}

juce::ValueTree readTreeOnlyChunk (const void* data, size_t size)
{
    juce::MemoryInputStream stream (data, size, false);
    const auto tree = CheckedValueTree::read (stream);
    return tree.has_value() && tree->hasType (StateTree::kType) ? *tree : juce::ValueTree();
}

//==============================================================================
void TovalinderAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // Held while the tracks' writers take references to their buffers: the timer frees retired
    // buffers only when it can take this lock.
    const juce::ScopedLock lock (stateLock);

    juce::MemoryOutputStream stream (destData, false);
    stream.writeString (DawStateChunk::kHeader);
    createStateTree().writeToStream (stream);

    const auto trackCount = juce::jlimit (1, kNumTracks, activeTrackCount.load());
    stream.writeInt (trackCount);

    for (int track = 0; track < trackCount; ++track)
        tracks[(size_t) track].writeToStream (stream, true);
}

void TovalinderAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const juce::ScopedLock lock (stateLock);
    isLoadingState = true;
    const juce::ScopeGuard endLoading { [this] { isLoadingState = false; } };

    // Every write of the restore goes through the settings writer, whose marks keep the listener
    // from acting on it and the blocks from taking a record button it moves for a press.
    const SettingsWriter::Scope writing (settingsWriter);

    if (data == nullptr || sizeInBytes <= 0)
        return;

    const auto size = (size_t) sizeInBytes;

    // What was asked for before a state that is read whole gives way to it; a refused one changes
    // nothing, those requests included.
    if (DawStateChunk::hasHeader (data, size))
    {
        if (auto chunk = DawStateChunk::read (data, size, trackCapacities()))
        {
            dropEarlierRequests();
            applyDawStateChunk (std::move (*chunk));
        }
    }
    else if (const auto tree = readTreeOnlyChunk (data, size); tree.isValid())
    {
        dropEarlierRequests();
        applyStateTree (tree, true);
    }
    else if (const auto document = LegacyDocument::readChunk (data, size))
    {
        dropEarlierRequests();
        applyLegacyDocument (*document, LegacyDocumentSource::hostChunk);
    }

    updateLatencyFromMorphEnable();

    // The loops an earlier restore posted and this one replaced before a block took them, and
    // those the blocks let go of, would otherwise pile up with each restore in a host whose
    // message loop does not run meanwhile.
    releaseReplacedBuffers();
}

std::array<int, kNumTracks> TovalinderAudioProcessor::trackCapacities() const
{
    std::array<int, kNumTracks> capacities {};

    for (size_t track = 0; track < capacities.size(); ++track)
        capacities[track] = tracks[track].getCapacity();

    return capacities;
}

void TovalinderAudioProcessor::applyDawStateChunk (DawStateChunk&& chunk)
{
    // The track records bring their own slice data, whether or not the tree is applied.
    snapshotGlide.forgetPadSlot();

    if (chunk.stateTree.isValid())
        applyStateTree (chunk.stateTree, false);

    activeTrackCount = std::max (kDefaultActiveTracks, chunk.trackCount);

    for (int track = 0; track < chunk.trackCount; ++track)
        tracks[(size_t) track].restore (std::move (chunk.tracks[(size_t) track]));

    // The tree holds the settings of every track, in use or not: a host reads them back as saved.
    for (int track = chunk.trackCount; track < kNumTracks; ++track)
    {
        tracks[(size_t) track].clearRequested = true;

        if (chunk.stateTree.isValid())
            tracks[(size_t) track].resetSliceData();
        else
            resetTrackParameters (track);
    }

    snapSmoothersPending = true;
}
