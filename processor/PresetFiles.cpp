#include "processor/FileCommit.h"
#include "processor/LegacyDocument.h"
#include "processor/PresetFile.h"
#include "processor/TovalinderAudioProcessor.h"

// Saving, loading and browsing preset files, on the message thread.

namespace
{
constexpr int kSampleFileBits = 24;
constexpr int kSampleFileChannels = 2;

juce::Result failure (const juce::File& file, const juce::String& why)
{
    return juce::Result::fail ("\"" + file.getFileName() + "\" " + why);
}

// The loop as a 24-bit stereo WAV file without metadata.
bool encodeSampleFile (const LoopTrack::LoopAudio& loop, double sampleRate, juce::MemoryBlock& wav)
{
    auto stream = std::make_unique<juce::MemoryOutputStream> (wav, false);
    juce::WavAudioFormat format;
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, kSampleFileChannels,
                                                                             kSampleFileBits, {}, 0));

    if (writer == nullptr)
        return false;

    stream.release();
    return writer->writeFromAudioSampleBuffer (loop.buffer->buffer, 0, loop.length);
}

int indexIn (const std::vector<juce::File>& files, const juce::File& file)
{
    const auto found = std::find (files.begin(), files.end(), file);
    return found != files.end() ? (int) std::distance (files.begin(), found) : -1;
}
} // namespace

juce::Result TovalinderAudioProcessor::savePresetFile (const juce::File& file)
{
    if (file.getFileName().isEmpty() || file.isDirectory())
        return failure (file, "is a folder, not a preset file");

    if (! file.getParentDirectory().isDirectory())
        return failure (file, "cannot be saved: its folder does not exist");

    const auto sampleFolder = PresetFile::sampleFolderFor (file);
    FileCommit commit;

    if (const auto made = commit.makeFolder (sampleFolder); made.failed())
        return failure (file, "cannot be saved: its sample folder cannot be made (" + made.getErrorMessage() + ")");

    const auto trackCount = juce::jlimit (1, kNumTracks, activeTrackCount.load());

    juce::MemoryOutputStream body;
    body.writeString (PresetFile::kHeader);
    createStateTree().writeToStream (body);
    body.writeInt (trackCount);

    for (int track = 0; track < trackCount; ++track)
        tracks[(size_t) track].writeToStream (body, false);

    for (int track = 0; track < kNumTracks; ++track)
    {
        const auto target = PresetFile::sampleFileFor (sampleFolder, track + 1);
        const auto loop = track < trackCount ? tracks[(size_t) track].getLoopAudio() : LoopTrack::LoopAudio();

        // A loop saved earlier on a track that is empty now would come back with the next load.
        if (loop.buffer == nullptr || loop.length <= 0)
        {
            commit.remove (target);
            continue;
        }

        juce::MemoryBlock wav;

        // A loop loaded before the first prepare is still at its own rate.
        const auto rate = loop.sampleRate > 0.0 ? loop.sampleRate : preparedSampleRate;

        if (! encodeSampleFile (loop, rate, wav) || ! commit.stage (target, wav.getData(), wav.getSize()))
            return failure (target, "cannot be written");
    }

    if (! commit.stage (file, body.getData(), body.getDataSize()))
        return failure (file, "cannot be written");

    if (const auto committed = commit.commit(); committed.failed())
        return committed;

    if (file.getParentDirectory() == presetFolder)
    {
        setPresetFolder (presetFolder);
        currentPresetIndex = indexIn (presetFiles, file);
    }

    return juce::Result::ok();
}

PresetLoadResult TovalinderAudioProcessor::loadPresetFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return failure (file, "cannot be read");

    auto preset = PresetFile::read (bytes.getData(), bytes.getSize(), trackCapacities());

    if (! preset.has_value())
        return failure (file, "is no preset, or a damaged one");

    PresetLoops loops;
    auto damaged = readSampleFiles (file, *preset, loops);

    applyPreset (std::move (*preset), loops);

    if (! presetFiles.empty())
        currentPresetIndex = indexIn (presetFiles, file);

    return PresetLoadResult::loadedWith (std::move (damaged));
}

PresetLoadResult TovalinderAudioProcessor::loadPresetByIndex (int index)
{
    if (index < 0 || index >= (int) presetFiles.size())
        return juce::Result::fail ("The preset folder has no preset " + juce::String (index + 1));

    return loadPresetFile (presetFiles[(size_t) index]);
}

PresetLoadResult TovalinderAudioProcessor::loadNextPreset()
{
    const auto count = (int) presetFiles.size();
    const auto origin = presetStepOrigin();
    return browsePresets (origin + 1 < count ? origin + 1 : 0);
}

PresetLoadResult TovalinderAudioProcessor::loadPreviousPreset()
{
    const auto count = (int) presetFiles.size();
    const auto origin = presetStepOrigin();
    return browsePresets (origin - 1 >= 0 ? origin - 1 : count - 1);
}

PresetLoadResult TovalinderAudioProcessor::browsePresets (int index)
{
    if (presetFiles.empty())
        return juce::Result::fail ("The preset folder holds no presets");

    const auto loadedEntry = currentPresetIndex;
    auto result = loadPresetByIndex (index);

    // The entry that plays stays the selected one; only the next step remembers the failure.
    failedPresetStep = result.failed() ? FailedPresetStep { index, loadedEntry } : FailedPresetStep {};

    return result;
}

int TovalinderAudioProcessor::presetStepOrigin() const noexcept
{
    const auto& failed = failedPresetStep;
    const auto stillApplies = failed.entry >= 0 && failed.entry < (int) presetFiles.size() && failed.loadedEntry == currentPresetIndex;

    return stillApplies ? failed.entry : currentPresetIndex;
}

// Decoded before anything is applied. A track the preset holds as empty takes no sample file,
// whatever the folder holds. A damaged sample file costs its track no more than it lost: the
// track keeps what could be read of it, or the record's silent loop when nothing could, as it
// does when the file is missing.
std::vector<PresetLoadResult::DamagedSampleFile> TovalinderAudioProcessor::readSampleFiles (const juce::File& presetFile, PresetFile& preset,
                                                                                            PresetLoops& loops)
{
    std::vector<PresetLoadResult::DamagedSampleFile> damaged;

    if (! preset.hasSampleFiles())
        return damaged;

    const auto folder = PresetFile::sampleFolderFor (presetFile);

    for (int track = 0; track < preset.trackCount; ++track)
    {
        auto& record = preset.tracks[(size_t) track];
        const auto sampleFile = PresetFile::sampleFileFor (folder, track + 1);

        if (record.numSamples <= 0 || ! sampleFile.existsAsFile())
            continue;

        LoadedLoop loop;

        if (const auto decoded = decodeForTrack (track, sampleFile, loop); decoded.failed())
            damaged.push_back ({ sampleFile, decoded.getErrorMessage() });

        if (loop.audio.getNumSamples() == 0)
            continue;

        loops[(size_t) track] = std::move (loop);

        // The file's loop replaces the record's silent one, which is then never made.
        record.audio = nullptr;
        record.numSamples = 0;
    }

    return damaged;
}

void TovalinderAudioProcessor::applyPreset (PresetFile&& preset, PresetLoops& loops)
{
    // A host saving or restoring the state on its own thread sees the preset whole or not at all.
    const juce::ScopedLock lock (stateLock);

    // The listener takes no action on what the preset writes, and a record button it moves is no
    // press.
    const SettingsWriter::Scope writing (settingsWriter);

    dropEarlierRequests();

    // The track records bring their own slice data, whatever the preset's settings are.
    snapshotGlide.forgetPadSlot();

    if (preset.stateTree.isValid())
        applyStateTree (preset.stateTree, false);

    if (preset.legacyDocument != nullptr)
        applyLegacyDocument (*preset.legacyDocument, LegacyDocumentSource::presetFile);

    activeTrackCount = std::max (kDefaultActiveTracks, preset.trackCount);

    for (int track = 0; track < preset.trackCount; ++track)
    {
        auto& loopTrack = tracks[(size_t) track];
        loopTrack.restore (std::move (preset.tracks[(size_t) track]));

        if (const auto& loop = loops[(size_t) track]; loop.has_value())
            loopTrack.installBuffer (loop->audio, loop->sampleRate);
    }

    for (int track = preset.trackCount; track < kNumTracks; ++track)
    {
        tracks[(size_t) track].clearRequested = true;
        resetTrackParameters (track);
    }

    snapSmoothersPending = true;
    releaseReplacedBuffers();
}
