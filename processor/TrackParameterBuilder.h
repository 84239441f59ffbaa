#pragma once

#include "engine/Rounding.h"
#include "engine/SyncGrid.h"
#include "engine/TrackParameters.h"
#include "processor/ModulationTable.h"
#include "processor/ParameterLayout.h"

#include <cmath>

// What a track's parameter record takes besides the track's own values, and where the live block
// and the mix-down's render differ.
struct TrackParameterContext
{
    static constexpr float kInstantStopSeconds = 0.005f;

    float masterSpeed = 1.0f;
    bool masterInstantStop = false;
    bool midiGateOpen = true;
    // An instant stop closes the gate; not while the mix-down measures its loops.
    bool instantStopCloses = true;
    // The mix-down holds loop window changes to the grid, whatever SYNC_LOOP says.
    bool syncLoopAlways = false;
    // The window at full length and the divider off: the mix-down measures whole loops.
    bool wholeLoop = false;
    GridStep grid;
    bool snap = false;
};

// One track's TrackParameters for a block, read from `values`, which gives the track's raw
// values (track), the global ones (global) and the modulation of one of the track's rows
// (modulated: the base plus the sum of its LFOs; modulationSum: that sum alone). The live
// processor reads the parameters and the LFOs of the block, the mix-down its copies of them.
template <typename Values>
TrackParameters buildTrackParameters (const Values& values, const TrackParameterContext& context)
{
    const auto isOn = [] (float raw) { return raw > 0.5f; };
    const auto modulated = [&values] (TrackParameter parameter, ModulationTable::TrackModulated row)
    {
        return values.modulated (row, values.track (parameter));
    };
    const auto unit = [&modulated] (TrackParameter parameter, ModulationTable::TrackModulated row)
    {
        return juce::jlimit (0.0f, 1.0f, modulated (parameter, row));
    };
    // A stepped parameter moves by whole steps under its LFOs: the raw value plus steps x the
    // modulation sum, rounded. The sum is taken alone, not as the modulated value minus the raw
    // one, which could put 2.5 a hair below itself and round it down.
    const auto stepped = [&values] (TrackParameter parameter, ModulationTable::TrackModulated row, float steps)
    {
        const auto raw = values.track (parameter);
        const auto sum = values.modulationSum (row);
        const auto value = std::isfinite (sum) ? raw + steps * sum : raw;
        return (int) roundHalfAway (juce::jlimit (0.0f, steps, value));
    };

    const auto masterStop = isOn (values.global (GlobalSetting::masterStop));
    const auto trackStop = isOn (values.track (TrackParameter::stop));
    const auto stopTime = masterStop ? values.global (GlobalSetting::masterStopTime) : values.track (TrackParameter::stopTime);
    const auto trackInstantStop = trackStop && stopTime <= TrackParameterContext::kInstantStopSeconds;
    const auto gate = context.midiGateOpen && ! (context.instantStopCloses && (context.masterInstantStop || trackInstantStop));
    const auto stopping = gate && (masterStop || trackStop);

    TrackParameters p;
    p.pitch = juce::jlimit (0.25f, 4.0f, modulated (TrackParameter::pitch, ModulationTable::pitch));
    p.syncPitch = isOn (values.global (GlobalSetting::syncPitch));
    p.syncLoop = context.syncLoopAlways || isOn (values.global (GlobalSetting::syncLoop));
    p.pitchQuant = isOn (values.track (TrackParameter::pitchQuant));
    p.masterSpeed = context.masterSpeed;
    p.filter = unit (TrackParameter::filt, ModulationTable::filt);
    p.resonance = unit (TrackParameter::res, ModulationTable::res);
    p.reverse = isOn (values.track (TrackParameter::rev));
    p.stopped = stopping;
    p.stopTime = stopTime;
    p.stutterOn = isOn (values.track (TrackParameter::stutter));
    p.stutterRate = unit (TrackParameter::stutterRate, ModulationTable::stutterRate);
    p.stutterPosition = unit (TrackParameter::stutterPos, ModulationTable::stutterPos);
    p.stutterSize = unit (TrackParameter::stutterSize, ModulationTable::stutterSize);
    p.stutterSpread = unit (TrackParameter::stutterSpread, ModulationTable::stutterSpread);
    p.stopActive = stopping;
    p.stretch = juce::jlimit (0.25f, 4.0f, modulated (TrackParameter::stretch, ModulationTable::stretch));
    p.distType = (int) values.track (TrackParameter::distType);
    p.distAmount = unit (TrackParameter::distAmount, ModulationTable::distAmount);
    p.dividerSmooth = values.track (TrackParameter::dividerSmooth);
    p.gateOpen = gate;
    p.playMode = (int) roundHalfAway (values.track (TrackParameter::playMode));

    if (! context.wholeLoop)
    {
        p.divider = stepped (TrackParameter::divider, ModulationTable::divider, 6.0f);
        p.loopStart = unit (TrackParameter::loopStart, ModulationTable::loopStart);
        p.loopSize = unit (TrackParameter::loopLength, ModulationTable::loopLength);
        p.playOffset = unit (TrackParameter::playOffset, ModulationTable::playOffset);
        p.loopGrid = stepped (TrackParameter::loopGrid, ModulationTable::loopGrid, 5.0f);
    }

    p.gridActive = context.grid.active;
    p.gridStepCrossed = context.grid.crossed;
    p.gridPosition = context.grid.position;
    p.applyAtOnce = context.snap;
    return p;
}
