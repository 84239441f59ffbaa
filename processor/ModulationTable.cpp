#include "processor/ModulationTable.h"

namespace
{
constexpr std::array<const char*, ModulationTable::kNumTrackModulated> kTrackModulatedPrefixes {
    "PITCH_", "FILT_", "RES_", "FLUX_", "AURA_", "PAN_", "WIDTH_", "STUTTER_RATE_", "STUTTER_POS_",
    "STUTTER_SIZE_", "STUTTER_SPREAD_", "SLICE_DECAY_", "SLICE_SHIFT_", "STRETCH_", "SEND_",
    "DELAY_SEND_", "DIST_TYPE_", "DIST_AMOUNT_", "SC_FEED_", "DIVIDER_", "DIVIDER_SMOOTH_",
    "LOOP_START_", "LOOP_LENGTH_", "PLAY_OFFSET_", "LOOP_GRID_", "PLAY_MODE_"
};

constexpr std::array<const char*, ModulationTable::kNumMasterModulated> kMasterModulatedIds {
    "MASTER_PITCH", "MASTER_FILT", "MASTER_RES", "REVERB", "MASTER_TUBE", "MASTER_FLUTTER",
    "TEXTURE_AMOUNT", "DRY_VOL"
};
} // namespace

ModulationTable::ModulationTable (const juce::Array<juce::AudioProcessorParameter*>& parameters)
{
    auto row = 0;

    for (auto* parameter : parameters)
    {
        if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
        {
            if (row >= kNumRows)
                break;

            paramIndexMap[withId->paramID] = row++;
        }
    }

    for (int track = 0; track < kNumTracks; ++track)
        for (size_t j = 0; j < kTrackModulatedPrefixes.size(); ++j)
            trackModRows[(size_t) track][j] = getParameterIndex (trackParameterId (kTrackModulatedPrefixes[j], track + 1));

    for (size_t j = 0; j < kMasterModulatedIds.size(); ++j)
        masterModRows[j] = getParameterIndex (kMasterModulatedIds[j]);
}

int ModulationTable::getParameterIndex (const juce::String& parameterID) const
{
    const auto found = paramIndexMap.find (parameterID);
    return found == paramIndexMap.end() ? -1 : found->second;
}

float ModulationTable::addLinkedLfos (int row, unsigned links, float baseValue, const float* lfoValues) const noexcept
{
    auto value = baseValue;

    // A mask read a moment before or after a write to the row may still name an LFO whose depth
    // has just fallen to the threshold, hence the test on the depth itself. The LFOs are visited
    // in order, one set bit after the other, so the sum comes out the same.
    for (; links != 0; links &= links - 1)
    {
        const auto lfo = (size_t) __builtin_ctz (links);
        const auto depth = modulationDepths[(size_t) row][lfo].load (std::memory_order_relaxed);

        if (std::abs (depth) > kDepthThreshold)
            value += depth * lfoValues[lfo];
    }

    return value;
}

unsigned ModulationTable::lfosMovingTrackFilters (int numTracks) const noexcept
{
    unsigned lfos = 0;

    for (int track = 0; track < std::min (numTracks, kNumTracks); ++track)
        if (const auto row = trackModRows[(size_t) track][filt]; row >= 0 && row < kNumRows)
            lfos |= getLinkedLfos (row);

    return lfos;
}

void ModulationTable::setModulationLink (const juce::String& parameterID, int lfoIndex, float depth)
{
    // An infinite depth times an LFO at 0 is NaN in the parameter, and from there in a track's
    // play position for good: such a link is refused and the row keeps what it had.
    if (! std::isfinite (depth))
        return;

    const juce::ScopedLock lock (modulationLock);
    const auto row = getParameterIndex (parameterID);

    if (row < 0)
        return;

    for (int lfo = 0; lfo < kNumLfos; ++lfo)
        setDepth (row, lfo, lfo == lfoIndex ? depth : 0.0f);
}

void ModulationTable::clearModulation (const juce::String& parameterID)
{
    setModulationLink (parameterID, -1, 0.0f);
}

void ModulationTable::setDepth (int row, int lfo, float depth)
{
    if ((unsigned) row >= (unsigned) kNumRows || (unsigned) lfo >= (unsigned) kNumLfos)
        return;

    const juce::ScopedLock lock (modulationLock);
    const auto bit = 1u << lfo;
    const auto links = linkedLfos[(size_t) row].load (std::memory_order_relaxed);

    // The audio thread may read the mask and the depth in either order, old or new of each. A clear
    // bit adds nothing, as does any depth at or below the threshold, and the bit of a depth that
    // stays linked is set before and after; a set bit reads the old or the new depth and tests it
    // again. Either way each LFO adds what the old or the new depth adds, so no ordering is needed.
    modulationDepths[(size_t) row][(size_t) lfo].store (depth, std::memory_order_relaxed);
    linkedLfos[(size_t) row].store ((std::uint8_t) (std::abs (depth) > kDepthThreshold ? links | bit : links & ~bit), std::memory_order_relaxed);
}

void ModulationTable::clearAllDepths()
{
    const juce::ScopedLock lock (modulationLock);

    for (int row = 0; row < kNumRows; ++row)
        for (int lfo = 0; lfo < kNumLfos; ++lfo)
            setDepth (row, lfo, 0.0f);
}
