/*
 * Turns each parameter record into the track's playing settings. Values that are not finite are
 * replaced by the last accepted ones. Pitch snaps to octaves under sync, or to semitones under
 * quantise. Speed, stretch and the loop window either take effect at once or wait as pending
 * values until a grid step is crossed. The applied and pending values are then copied into relaxed
 * atomics for getShownSettings; each field is read on its own, so one read may mix fields from two
 * publishes.
 */
#include "engine/LoopTrack.h"

#include <cmath>
#include <iterator>
#include <utility>

namespace
{
// The octaves the sync snap can land on, from two down to two up; ratios further out go to 0.25 or
// 4.
constexpr double kOctaveCandidates[] = { 0.25, 0.5, 1.0, 2.0, 4.0 };
constexpr double kWindowChangeThreshold = 0.001;
constexpr double kOctaveTieTolerance = 1.0e-9;
// Above any spawn period (the slowest rate is two grains a second), so that switching the stutter
// on starts a grain at once whatever the rate and sample rate.
constexpr float kStutterSpawnAtOnce = 1.0e9f;

// Rounds to the nearest semitone, halves away from zero. Example: 1.5 is 7.02 semitones, which
// rounds to 7 and gives 2^(7/12), about 1.498.
float quantiseToSemitone (float ratio)
{
    return std::pow (2.0f, (float) roundHalfAway (std::log2 ((double) ratio) * 12.0) / 12.0f);
}

// The record's measured values; the others are flags and whole numbers.
constexpr float TrackParameters::*kMeasuredFields[] = {
    &TrackParameters::pitch, &TrackParameters::masterSpeed, &TrackParameters::filter, &TrackParameters::resonance,
    &TrackParameters::stopTime, &TrackParameters::stutterRate, &TrackParameters::stutterPosition,
    &TrackParameters::stutterSize, &TrackParameters::stutterSpread, &TrackParameters::flux, &TrackParameters::aura,
    &TrackParameters::sliceDecay, &TrackParameters::sliceShift, &TrackParameters::playFade, &TrackParameters::recFade,
    &TrackParameters::stretch, &TrackParameters::distAmount, &TrackParameters::dividerSmooth,
    &TrackParameters::loopStart, &TrackParameters::loopSize, &TrackParameters::playOffset,
};

template <std::size_t... field>
bool measuredFieldsFinite (const TrackParameters& p, std::index_sequence<field...>) noexcept
{
    // A fold over every index of the table; the && stops at the first value that is not finite.
    return (std::isfinite (p.*kMeasuredFields[field]) && ...);
}

// A value that is not finite keeps the one taken before it: a NaN in the speed or the window
// would reach the play position and stay there, and an overdub would write at a NaN index.
// Nearly every record is finite throughout, which one test of every field, unrolled, finds.
TrackParameters withFiniteValues (TrackParameters p, const TrackParameters& previous) noexcept
{
    // gridPosition is tested apart from the table, which holds only float members.
    if (measuredFieldsFinite (p, std::make_index_sequence<std::size (kMeasuredFields)>()) && std::isfinite (p.gridPosition))
        return p;

    for (const auto field : kMeasuredFields)
        if (! std::isfinite (p.*field))
            p.*field = previous.*field;

    if (! std::isfinite (p.gridPosition))
        p.gridPosition = previous.gridPosition;

    return p;
}

bool windowsDiffer (const LoopWindowSettings& a, const LoopWindowSettings& b)
{
    // The grid must match exactly; each fraction may move by up to 0.001 and still count as the
    // same window.
    return std::abs (a.startFraction - b.startFraction) > kWindowChangeThreshold
        || std::abs (a.lengthFraction - b.lengthFraction) > kWindowChangeThreshold
        || std::abs (a.offsetFraction - b.offsetFraction) > kWindowChangeThreshold
        || a.grid != b.grid;
}
} // namespace

// Picks the candidate nearest in log2 distance and ignores the sign; a ratio near zero gives 1.
// Example: 3.0 has log2 1.585, which is 0.415 from 4 and 0.585 from 2, so it gives 4.
double snapRatioToOctave (double ratio)
{
    const auto x = std::abs (ratio);

    if (x < 0.0001)
        return 1.0;

    auto best = kOctaveCandidates[0];
    auto bestDistance = std::abs (std::log2 (x) - std::log2 (best));

    for (const auto candidate : kOctaveCandidates)
    {
        const auto distance = std::abs (std::log2 (x) - std::log2 (candidate));

        // A ratio halfway between two octaves goes to the lower one, also when rounding puts it a
        // hair nearer the upper one.
        if (distance < bestDistance - kOctaveTieTolerance)
        {
            best = candidate;
            bestDistance = distance;
        }
    }

    return best;
}

void LoopTrack::setParameters (const TrackParameters& given)
{
    const auto p = withFiniteValues (given, acceptedParameters);
    // The cleaned record is kept, so the next value that is not finite falls back to it.
    acceptedParameters = p;

    // A stop turns quantise off, and below forces stretch to 1.
    pitchQuantActive = p.pitchQuant && ! p.stopActive;

    const auto m = (double) p.masterSpeed;
    auto r = (double) p.pitch;
    auto s = p.stretch;

    if (syncOn && p.syncPitch)
    {
        // The whole speed m * r is snapped, then divided by m so that the product lands on an
        // octave. Example: m = 1.2 and r = 1.5 give 1.8, which snaps to 2, so r becomes about
        // 1.667. An m at or below 0.001 divides by 1.
        r = snapRatioToOctave (m * r) / (m > 0.001 ? m : 1.0);
        s = (float) snapRatioToOctave (s);
    }
    else if (pitchQuantActive)
    {
        r = quantiseToSemitone ((float) r);
    }

    // The stop time, at least 0.01, sets the speed smoother's coefficient for this sample rate.
    speedSmoother.setCoefficient (speedCoefficientCache.get (OnePoleSmoother::coefficientFor, sampleRate, std::max (0.01f, p.stopTime)));

    const auto newSpeed = p.stopped ? 0.0 : m * r;
    if (p.stopActive)
        s = 1.0f;

    filterValue = p.filter;
    resonanceValue = p.resonance;
    gateOpen = p.gateOpen;
    reversed = p.reverse;

    applyStutterSettings (p);
    applyDivider (p.divider);

    distType = p.distType;
    distAmount = p.distAmount;
    dividerSmooth = p.dividerSmooth;
    playMode = p.playMode;

    // Deferring needs an active grid without applyAtOnce; pitch then waits only under syncPitch,
    // and the window only under syncLoop.
    const auto defer = p.gridActive && ! p.applyAtOnce;
    const auto deferPitch = defer && p.syncPitch;
    const auto deferLoop = defer && p.syncLoop;

    if (! deferPitch)
    {
        speed = newSpeed;
        stretch = s;
    }

    // The pending values always take the newest record, so a later record replaces one still
    // waiting.
    pendingSpeed = newSpeed;
    pendingStretch = s;

    const LoopWindowSettings requested { p.loopStart, p.loopSize, p.playOffset, p.loopGrid };

    if (! deferLoop)
        window = requested;

    pendingWindow = requested;

    // On a crossed step, waiting values apply only if they differ from the current ones. Applying
    // them anchors sync at this grid position and sets loopBeats to -1, as snapToTargets does.
    if (defer && p.gridStepCrossed)
    {
        const auto loopChanged = deferLoop && windowsDiffer (window, pendingWindow);
        const auto pitchChanged = deferPitch && (std::abs (speed - pendingSpeed) > 0.001 || std::abs (stretch - pendingStretch) > 0.001f);

        if (loopChanged || pitchChanged)
        {
            if (deferLoop)
                window = pendingWindow;

            if (deferPitch)
            {
                speed = pendingSpeed;
                stretch = pendingStretch;
            }

            syncAnchorPpq = p.gridPosition;
            loopBeats = -1.0;
        }
    }

    publishShownSettings();
}

void LoopTrack::PublishedWindow::store (const LoopWindowSettings& settings) noexcept
{
    // Each field is stored on its own; a reader may see fields from two different stores.
    startFraction.store (settings.startFraction, std::memory_order_relaxed);
    lengthFraction.store (settings.lengthFraction, std::memory_order_relaxed);
    offsetFraction.store (settings.offsetFraction, std::memory_order_relaxed);
    grid.store (settings.grid, std::memory_order_relaxed);
}

LoopWindowSettings LoopTrack::PublishedWindow::load() const noexcept
{
    return { startFraction.load (std::memory_order_relaxed), lengthFraction.load (std::memory_order_relaxed),
             offsetFraction.load (std::memory_order_relaxed), grid.load (std::memory_order_relaxed) };
}

void LoopTrack::publishShownSettings() noexcept
{
    shownWindow.store (window);
    shownPendingWindow.store (pendingWindow);
    shownSpeed.store (speed, std::memory_order_relaxed);
    shownPendingSpeed.store (pendingSpeed, std::memory_order_relaxed);
    shownStretch.store (stretch, std::memory_order_relaxed);
    shownPendingStretch.store (pendingStretch, std::memory_order_relaxed);
    shownReversed.store (reversed, std::memory_order_relaxed);
    shownBpm.store (bpm, std::memory_order_relaxed);
}

LoopTrack::ShownSettings LoopTrack::getShownSettings() const noexcept
{
    ShownSettings shown;
    shown.window = shownWindow.load();
    shown.pendingWindow = shownPendingWindow.load();
    shown.speed = shownSpeed.load (std::memory_order_relaxed);
    shown.pendingSpeed = shownPendingSpeed.load (std::memory_order_relaxed);
    shown.stretch = shownStretch.load (std::memory_order_relaxed);
    shown.pendingStretch = shownPendingStretch.load (std::memory_order_relaxed);
    shown.reversed = shownReversed.load (std::memory_order_relaxed);
    shown.bpm = shownBpm.load (std::memory_order_relaxed);
    return shown;
}

void LoopTrack::applyStutterSettings (const TrackParameters& p)
{
    // When the stutter is switched on, it anchors at the current play position, jumps its position
    // smoother, starts a grain at once and restarts its cycle.
    if (p.stutterOn && ! stutterOn)
    {
        stutterAnchor.store (playPosition, std::memory_order_relaxed);
        stutterPositionSmoother.setCurrentAndTarget (p.stutterPosition);
        stutterSpawnCounter = kStutterSpawnAtOnce;
        stutterCyclePhase = 0.0;
    }

    stutterOn = p.stutterOn;

    if (stutterOn)
    {
        // Maps 0 to 1 onto 2 to 50 grains a second. Example: 0.5 gives 26. While the stutter is
        // off, the last values stay.
        stutterRate = 2.0f + 48.0f * p.stutterRate;
        stutterSize = p.stutterSize;
        stutterSpread = p.stutterSpread;
        stutterPositionSmoother.setTarget (p.stutterPosition);
    }
}

// Jumps the smoothers to their targets with no glide.
void LoopTrack::snapToTargets()
{
    speedSmoother.setCurrentAndTarget ((float) speed);
    voice.snapToTargets (filterValue, resonanceValue, distType);
    ambience.snapAmounts (fluxAmount, auraAmount);
    stretchSmoother.setCurrentAndTarget (stretch);
    loopBeats = -1.0;
}
