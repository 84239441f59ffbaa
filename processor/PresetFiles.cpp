#include "processor/LegacyDocument.h"
#include "processor/PresetFile.h"
#include "processor/TovalinderAudioProcessor.h"

// Saving, loading and browsing preset files, on the message thread.

namespace
{
constexpr int kFileBufferBytes = 16384;
constexpr int kSampleFileBits = 24;
constexpr int kSampleFileChannels = 2;

juce::Result failure (const juce::File& file, const juce::String& why)
{
    return juce::Result::fail ("\"" + file.getFileName() + "\" " + why);
}

// New content for a file, written beside it under a hidden temporary name and moved into its
// place only once complete: a save that fails part way leaves the old file whole, and new content
// never lands behind old. The temporary file goes when this does.
class StagedFile
{
public:
    explicit StagedFile (const juce::File& target) : temporary (target, juce::TemporaryFile::useHiddenFile) {}

    bool write (const void* data, size_t size) const
    {
        juce::FileOutputStream stream (temporary.getFile(), kFileBufferBytes);

        if (stream.failedToOpen() || ! stream.write (data, size))
            return false;

        stream.flush();
        return stream.getStatus().wasOk();
    }

    bool moveIntoPlace() const { return temporary.overwriteTargetFileWithTemporary(); }
    const juce::File& getTarget() const { return temporary.getTargetFile(); }

private:
    juce::TemporaryFile temporary;
};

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

    if (const auto made = sampleFolder.createDirectory(); made.failed())
        return failure (sampleFolder, "cannot be made: " + made.getErrorMessage());

    const auto trackCount = juce::jlimit (1, kNumTracks, activeTrackCount.load());

    juce::MemoryOutputStream body;
    body.writeString (PresetFile::kHeader);
    createStateTree().writeToStream (body);
    body.writeInt (trackCount);

    for (int track = 0; track < trackCount; ++track)
        tracks[(size_t) track].writeToStream (body, false);

    // Every file is complete beside its target before the first one is moved into place.
    std::vector<std::unique_ptr<StagedFile>> sampleFiles;
    std::vector<juce::File> sampleFilesOfEmptyTracks;

    for (int track = 0; track < kNumTracks; ++track)
    {
        const auto target = PresetFile::sampleFileFor (sampleFolder, track + 1);
        const auto loop = track < trackCount ? tracks[(size_t) track].getLoopAudio() : LoopTrack::LoopAudio();

        if (loop.buffer == nullptr || loop.length <= 0)
        {
            sampleFilesOfEmptyTracks.push_back (target);
            continue;
        }

        juce::MemoryBlock wav;
        auto staged = std::make_unique<StagedFile> (target);

        if (! encodeSampleFile (loop, preparedSampleRate, wav) || ! staged->write (wav.getData(), wav.getSize()))
            return failure (target, "cannot be written");

        sampleFiles.push_back (std::move (staged));
    }

    const StagedFile preset (file);

    if (! preset.write (body.getData(), body.getDataSize()))
        return failure (file, "cannot be written");

    for (const auto& staged : sampleFiles)
        if (! staged->moveIntoPlace())
            return failure (staged->getTarget(), "cannot be replaced");

    // A loop saved earlier on a track that is empty now would come back with the next load.
    for (const auto& stale : sampleFilesOfEmptyTracks)
        if (stale.existsAsFile() && ! stale.deleteFile())
            return failure (stale, "is left from an earlier save and cannot be removed");

    if (! preset.moveIntoPlace())
        return failure (file, "cannot be replaced");

    if (file.getParentDirectory() == presetFolder)
    {
        setPresetFolder (presetFolder);
        currentPresetIndex = indexIn (presetFiles, file);
    }

    return juce::Result::ok();
}

juce::Result TovalinderAudioProcessor::loadPresetFile (const juce::File& file)
{
    juce::MemoryBlock bytes;

    if (! file.existsAsFile() || ! file.loadFileAsData (bytes))
        return failure (file, "cannot be read");

    auto preset = PresetFile::read (bytes.getData(), bytes.getSize(), trackCapacities());

    if (! preset.has_value())
        return failure (file, "is no preset, or a damaged one");

    PresetLoops loops;

    if (const auto read = readSampleFiles (file, *preset, loops); read.failed())
        return read;

    applyPreset (std::move (*preset), loops);

    if (! presetFiles.empty())
        currentPresetIndex = indexIn (presetFiles, file);

    return juce::Result::ok();
}

juce::Result TovalinderAudioProcessor::loadPresetByIndex (int index)
{
    if (index < 0 || index >= (int) presetFiles.size())
        return juce::Result::fail ("The preset folder has no preset " + juce::String (index + 1));

    return loadPresetFile (presetFiles[(size_t) index]);
}

juce::Result TovalinderAudioProcessor::loadNextPreset()
{
    const auto count = (int) presetFiles.size();
    return browsePresets (currentPresetIndex + 1 < count ? currentPresetIndex + 1 : 0);
}

juce::Result TovalinderAudioProcessor::loadPreviousPreset()
{
    const auto count = (int) presetFiles.size();
    return browsePresets (currentPresetIndex - 1 >= 0 ? currentPresetIndex - 1 : count - 1);
}

juce::Result TovalinderAudioProcessor::browsePresets (int index)
{
    if (presetFiles.empty())
        return juce::Result::fail ("The preset folder holds no presets");

    const auto result = loadPresetByIndex (index);

    // The next step goes on from the entry that failed, so that one damaged file never stops the
    // browsing.
    if (result.failed())
        currentPresetIndex = index;

    return result;
}

// Decoded before anything is applied, so that a damaged sample file changes nothing. A track the
// preset holds as empty takes no sample file, whatever the folder holds.
juce::Result TovalinderAudioProcessor::readSampleFiles (const juce::File& presetFile, PresetFile& preset, PresetLoops& loops)
{
    if (! preset.hasSampleFiles())
        return juce::Result::ok();

    const auto folder = PresetFile::sampleFolderFor (presetFile);

    for (int track = 0; track < preset.trackCount; ++track)
    {
        auto& record = preset.tracks[(size_t) track];
        const auto sampleFile = PresetFile::sampleFileFor (folder, track + 1);

        if (record.numSamples <= 0 || ! sampleFile.existsAsFile())
            continue;

        juce::AudioBuffer<float> loop;

        if (const auto decoded = decodeForTrack (track, sampleFile, loop); decoded.failed())
            return decoded;

        loops[(size_t) track] = std::move (loop);

        // The file's loop replaces the record's silent one.
        record.audio = nullptr;
    }

    return juce::Result::ok();
}

void TovalinderAudioProcessor::applyPreset (PresetFile&& preset, PresetLoops& loops)
{
    // A host saving or restoring the state on its own thread sees the preset whole or not at all.
    const juce::ScopedLock lock (stateLock);

    // The listener takes no action on what the preset writes, and a record button it moves is no
    // press.
    const SettingsWriter::Scope writing (settingsWriter);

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
            loopTrack.installBuffer (*loop);
    }

    for (int track = preset.trackCount; track < kNumTracks; ++track)
    {
        tracks[(size_t) track].clearRequested = true;
        resetTrackParameters (track);
    }

    snapSmoothersPending = true;
}
