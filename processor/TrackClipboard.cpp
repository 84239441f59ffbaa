/*
 * Copies one track's carried parameters, its non-trivial LFO depths, its loop audio and its slice
 * data into a TrackClipboard, and pastes them onto any track. Parameters and depth rows are stored
 * under their ID without the track suffix, so paste rebuilds the target track's own IDs. A copy
 * empties the previous content before refilling it. The processor's two entry points reject
 * out-of-range tracks, and paste does nothing until a copy has set clipboardValid.
 */
#include "processor/TrackClipboard.h"

#include "processor/TovalinderAudioProcessor.h"

namespace
{
// "VOL_" -> "VOL": the key a parameter is kept under, whatever its track.
juce::String keyFor (const char* prefix)
{
    // Drops only the final character, so every prefix is expected to end in its underscore.
    return juce::String (prefix).dropLastCharacters (1);
}

juce::String idFor (const juce::String& key, int trackIndex)
{
    // Track indices are 0-based but ID suffixes are 1-based: key "VOL" with index 2 gives "VOL_3".
    return key + "_" + juce::String (trackIndex + 1);
}

bool isModulated (const TrackClipboard::Depths& depths)
{
    // Compares magnitudes, so a negative depth beyond the threshold also marks the row as
    // modulated.
    return std::any_of (depths.begin(), depths.end(), [] (float depth) { return std::abs (depth) > ModulationTable::kDepthThreshold; });
}

bool isValidTrack (int trackIndex)
{
    return trackIndex >= 0 && trackIndex < kNumTracks;
}
} // namespace

const std::vector<const char*>& TrackClipboard::carriedPrefixes()
{
    // A function-local static: the list is built once, on the first call, and shared by copy and
    // paste.
    static const auto prefixes = []
    {
        std::vector<const char*> carried;

        for (size_t j = 0; j < kTrackParameterPrefixes.size(); ++j)
        {
            const auto parameter = (TrackParameter) j;

            if (parameter != TrackParameter::trig && parameter != TrackParameter::clear && parameter != TrackParameter::rndTrk)
                carried.push_back (kTrackParameterPrefixes[j]);
        }

        return carried;
    }();

    return prefixes;
}

void TrackClipboard::copy (int trackIndex, const juce::AudioProcessorValueTreeState& state, const ModulationTable& modulation, const LoopTrack& track)
{
    // Emptied first so nothing from an earlier copy survives. The old audio buffer stays
    // allocated, but audioValid hides it.
    parameterValues.clear();
    modulationRows.clear();
    audioValid = false;

    for (const auto* prefix : carriedPrefixes())
        if (auto* parameter = state.getParameter (idFor (keyFor (prefix), trackIndex)))
            parameterValues[keyFor (prefix)] = parameter->getValue();

    {
        const juce::ScopedLock lock (modulation.modulationLock);

        for (const auto* prefix : carriedPrefixes())
        {
            const auto row = modulation.getParameterIndex (idFor (keyFor (prefix), trackIndex));

            // A negative row means the parameter has no modulation row.
            if (row < 0)
                continue;

            Depths depths {};

            for (int lfo = 0; lfo < kNumLfos; ++lfo)
                depths[(size_t) lfo] = modulation.getDepth (row, lfo);

            // Rows whose depths are all near zero are not stored; paste zeroes every carried row
            // before writing the stored ones, so the result is the same.
            if (isModulated (depths))
                modulationRows[keyFor (prefix)] = depths;
        }
    }

    // With no buffer or an empty loop, audioValid stays false, and a paste leaves the target's own
    // loop in place.
    if (const auto loop = track.getLoopAudio(); loop.buffer != nullptr && loop.length >= 1)
    {
        const auto& source = loop.buffer->buffer;
        // Arguments are (channels, samples, keepExistingContent = false, clearExtraSpace = false,
        // avoidReallocating = true), so repeated copies reuse the allocation.
        audio.setSize (source.getNumChannels(), loop.length, false, false, true);

        for (int channel = 0; channel < source.getNumChannels(); ++channel)
            audio.copyFrom (channel, 0, source, channel, 0, loop.length);

        audioSampleRate = loop.sampleRate;
        audioValid = true;
    }

    track.getSliceData (sliceData);
}

void TrackClipboard::paste (int trackIndex, juce::AudioProcessorValueTreeState& state, ModulationTable& modulation, LoopTrack& track) const
{
    for (const auto& [key, value] : parameterValues)
        if (auto* parameter = state.getParameter (idFor (key, trackIndex)))
            parameter->setValueNotifyingHost (value);

    {
        const juce::ScopedLock lock (modulation.modulationLock);

        // Clears every carried row on the target first, so depths the source did not have do not
        // survive the paste.
        for (const auto* prefix : carriedPrefixes())
            if (const auto row = modulation.getParameterIndex (idFor (keyFor (prefix), trackIndex)); row >= 0)
                for (int lfo = 0; lfo < kNumLfos; ++lfo)
                    modulation.setDepth (row, lfo, 0.0f);

        for (const auto& [key, depths] : modulationRows)
            if (const auto row = modulation.getParameterIndex (idFor (key, trackIndex)); row >= 0)
                for (int lfo = 0; lfo < kNumLfos; ++lfo)
                    modulation.setDepth (row, lfo, depths[(size_t) lfo]);
    }

    if (audioValid)
        // A loop copied before the host's first prepare, or before it changed its rate, is
        // converted to the rate the track plays at.
        track.installBuffer (audio, audioSampleRate);

    track.setSliceData (sliceData);
}

//==============================================================================
void TovalinderAudioProcessor::copyTrackSettings (int trackIndex)
{
    // An out-of-range index is ignored and leaves the clipboard as it was.
    if (! isValidTrack (trackIndex))
        return;

    trackClipboard.copy (trackIndex, apvts, modulation, tracks[(size_t) trackIndex]);
    clipboardValid = true;
}

void TovalinderAudioProcessor::pasteTrackSettings (int trackIndex)
{
    // A paste before any copy does nothing.
    if (! clipboardValid.load() || ! isValidTrack (trackIndex))
        return;

    trackClipboard.paste (trackIndex, apvts, modulation, tracks[(size_t) trackIndex]);
}
