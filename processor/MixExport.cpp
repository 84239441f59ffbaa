#include "processor/MixExporter.h"
#include "processor/TovalinderAudioProcessor.h"

// The mix-down as the editor asks for it: the processor's settings and loops, copied once, go to
// the exporter, which renders them without touching the live state again.

juce::Result TovalinderAudioProcessor::exportMix (const juce::File& file)
{
    auto snapshot = std::make_unique<MixSnapshot>();
    takeMixSnapshot (*snapshot);
    return MixExporter::exportMix (*snapshot, file, exportProgress);
}

// Reads only what other threads may read while the audio thread runs: atomics, the LFO tables,
// and the tracks' loops through their stream records.
void TovalinderAudioProcessor::takeMixSnapshot (MixSnapshot& snapshot)
{
    // Held while the tracks' writers take references to their buffers: the timer frees retired
    // buffers only when it can take this lock, and prepareToPlay changes the rate under it.
    const juce::ScopedLock lock (stateLock);

    snapshot.liveSampleRate = preparedSampleRate;
    snapshot.bpm = getHostBpm();
    snapshot.shimmer = getReverbType() == 3;
    snapshot.reverbParameters = reverbParametersFor (getReverbType());

    for (size_t setting = 0; setting < globalValues.size(); ++setting)
        snapshot.global[setting] = globalValues[setting]->load (std::memory_order_relaxed);

    for (size_t track = 0; track < trackValues.size(); ++track)
        for (size_t parameter = 0; parameter < trackValues[track].size(); ++parameter)
            snapshot.tracks[track][parameter] = trackValues[track][parameter]->load (std::memory_order_relaxed);

    for (int row = 0; row < ModulationTable::kNumRows; ++row)
        for (int lfo = 0; lfo < kNumLfos; ++lfo)
            snapshot.depths[(size_t) row][(size_t) lfo] = modulation.getDepth (row, lfo);

    snapshot.trackModRows = modulation.trackModRows;
    snapshot.masterModRows = modulation.masterModRows;
    snapshot.morphBalanceRow = modulation.getParameterIndex (kGlobalSettingIds[(size_t) GlobalSetting::morphBalance]);

    for (int k = 0; k < kNumLfos; ++k)
    {
        const auto& values = lfoParameterValues[(size_t) k];
        const auto value = [&values] (size_t j) { return values[j]->load (std::memory_order_relaxed); };
        auto& lfo = snapshot.lfos[(size_t) k];
        lfo.table = lfoBank[k].getTable();
        lfo.phase = lfoBank[k].phase.load (std::memory_order_relaxed);
        lfo.value = lfoBank[k].value.load (std::memory_order_relaxed);
        lfo.rateHz = value (0);
        lfo.sync = value (1) > 0.5f;
        lfo.division = (int) value (2);
        lfo.shape = (int) value (3);
        lfo.drawMode = value (5) > 0.5f;
    }

    const auto inUse = juce::jlimit (0, kNumTracks, activeTrackCount.load());
    snapshot.trackRecords.resize ((size_t) inUse);

    for (int track = 0; track < inUse; ++track)
    {
        juce::MemoryOutputStream stream (snapshot.trackRecords[(size_t) track], false);
        tracks[(size_t) track].writeToStream (stream, true);
    }
}
