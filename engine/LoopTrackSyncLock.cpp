// The phase lock to the host's musical position while sync is on, and the fade when the host stops.

#include "engine/LoopTrackBlock.h"
#include "engine/Rounding.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double kMinimumDividerSegment = 0.001; // samples

// The finest division of a beat that a window is made of: the grid's finest step, and any whole
// number of beats.
constexpr double kSixteenthsPerBeat = 16.0;

// A loop closed to whole beats, or grabbed as whole bars, is cut to whole samples: it lacks less
// than a sample of the beats it stands for.
constexpr double kCutSamples = 1.0;

// What the rounding of the host's position and of the head leaves between them on a steady host:
// no drift, and no pull, which would keep the head off its plain reads for nothing.
constexpr double kRoundingDriftSamples = 1.0e-6;

struct WindowBeats
{
    double beats; // the window's length in beats at speed 1
    double pace;  // what the head's step is multiplied by to fill them
};

// Measured by its samples, a window cut short of whole beats would take the host's grid a fraction
// of a sample sooner every pass, and the lock would follow it off the bars for as long as the
// host plays. A window within a sample of a whole number of sixteenths stands for that number,
// and its head moves as much slower as its samples fall short of them; any other window is as
// long as its samples.
WindowBeats measureWindow (double length, double bpm, double sampleRate)
{
    const auto beatSamples = 60.0 / bpm * sampleRate;
    const auto sixteenth = beatSamples / kSixteenthsPerBeat;
    const auto sixteenths = roundHalfAway (length / sixteenth);
    const auto whole = sixteenths * sixteenth;

    if (sixteenths >= 1.0 && std::abs (length - whole) < kCutSamples)
        return { sixteenths / kSixteenthsPerBeat, length / whole };

    return { (length / sampleRate) * (bpm / 60.0), 1.0 };
}

// x wrapped into [-m/2, m/2).
double wrapHalf (double x, double m)
{
    return wrapPositive (x + m * 0.5, m) - m * 0.5;
}
} // namespace

bool LoopTrack::runSyncLock (BlockState& block, int numSamples, const TrackBlockContext& context)
{
    if (! context.hostPlaying)
    {
        // The block the host stops in plays on as any other and fades out at its end
        // (fadeOutForStop): what it plays goes on from the sample before the stop.
        block.stopFade = playingLastBlock;
        playingLastBlock = false;

        if (block.stopFade)
            return true;

        // Silent until the host plays again, and then faded in rather than starting at full level.
        declickGain = 0.0f;
        finishSilently (block.blockDecay);
        return false;
    }

    if (context.syncMode >= 2 && bpm > 1.0 && ! stutterOn && std::abs (speed) >= kSilentSpeed)
        lockPhase (block, numSamples, context.hostPositionBeats);

    playingLastBlock = true;
    return true;
}

void LoopTrack::lockPhase (BlockState& block, int numSamples, double hostPosition)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto offset = block.offset;
    // The divider's head circles its segment at the pitch alone, whatever the stretch and the play
    // mode: its phase is a plain pass through the window, folded into the segment.
    const auto dividing = dividerSetting >= 1 && dividerSegmentLength > kMinimumDividerSegment;
    const auto mode = dividing ? normal : playMode;
    const auto s = stretch < 0.01f || dividing ? 1.0 : (double) stretch;
    const auto a = std::abs (speed) < kSilentSpeed ? 1.0 : std::abs (speed);

    const auto measured = measureWindow (length, bpm, sampleRate);
    block.speed *= measured.pace;

    auto beats = measured.beats / (a * s);
    if (beats < 0.001)
        beats = 4.0;

    if (loopBeats < 0.0)
        loopBeats = beats;

    if (std::abs (beats - loopBeats) > 0.0001)
    {
        const auto phase = wrapPositive (hostPosition - syncAnchorPpq, loopBeats) / loopBeats;
        syncAnchorPpq = hostPosition - phase * beats;
        loopBeats = beats;
    }

    const auto x = hostPosition - syncAnchorPpq;
    auto q = 0.0, base = 0.0;

    switch (mode)
    {
        case pingPong:
        {
            const auto p = wrapPositive (x, 2.0 * beats) / (2.0 * beats);
            pingPongBackward = p >= 0.5;
            q = p < 0.5 ? 2.0 * p : 2.0 - 2.0 * p;
            break;
        }
        case alternateDrop:
        {
            const auto r = offset / length;
            const auto cycle = 2.0 - r;
            const auto p = wrapPositive (x, cycle * beats) / beats;
            alternatePass = p >= 1.0;
            q = p < 1.0 ? p : p - 1.0 + r;
            break;
        }
        case alternateFull:
        {
            const auto p = wrapPositive (x, 2.0 * beats) / (2.0 * beats);
            alternatePass = p >= 0.5;
            q = p < 0.5 ? 2.0 * p : 2.0 * (p - 0.5);
            base = p < 0.5 ? 0.0 : offset;
            break;
        }
        default:
            q = wrapPositive (x, beats) / beats;
            break;
    }

    const auto t = reversed ? 1.0 - q : q;
    // PingPong turns at the window's last sample: its far end must stay there, not wrap to the start.
    auto target = mode == pingPong ? std::min (t * length + start, start + length - 1.0)
                                   : wrapPositive (t * length + (reversed ? -base : base), length) + start;

    if (dividing)
        target = dividerSegmentStart + wrapPositive (wrapPositive (target - dividerSegmentStart, length), dividerSegmentLength);

    const auto head = block.head;
    auto drift = 0.0;

    switch (mode)
    {
        case pingPong:
            drift = target - head;
            break;
        case alternateFull:
        {
            const auto shift = alternatePass ? (reversed ? -offset : offset) : 0.0;
            drift = wrapHalf (wrapPositive (t * length, length) - wrapPositive (head - start - shift, length), length);
            break;
        }
        case alternateDrop:
        {
            const auto d = target - head;
            auto best = 0.0;
            auto bestMagnitude = std::numeric_limits<double>::max();

            for (const auto candidate : { d + offset, d - offset, d })
            {
                const auto wrapped = wrapHalf (wrapPositive (candidate, length), length);

                if (std::abs (wrapped) < bestMagnitude)
                {
                    best = wrapped;
                    bestMagnitude = std::abs (wrapped);
                }
            }

            drift = best;
            break;
        }
        default:
            drift = wrapHalf (target - head, dividing ? dividerSegmentLength : length);
            break;
    }

    if (std::abs (drift) > kSyncJumpSamples || ! playingLastBlock)
    {
        startJumpFade (block, head, secondsToSamples (playFadeSeconds, sampleRate));
        block.head = lastHeadPosition = target;
    }
    else if (std::abs (drift) > kRoundingDriftSamples)
    {
        block.correction = drift * kSyncCorrectionPerBlock / numSamples;
    }
}

// The track falls silent over the block, which keeps the head where it ended; from the next block
// on the head waits, silent, until the host plays again, when the lock's first block jumps it to
// the phase and the declick fades it in.
void LoopTrack::fadeOutForStop (juce::AudioBuffer<float>& output, int numSamples)
{
    for (int channel = 0; channel < 2; ++channel)
    {
        auto* data = output.getWritePointer (channel);

        for (int i = 0; i < numSamples; ++i)
            data[i] *= 1.0f - (float) i / (float) numSamples;
    }

    declickGain = 0.0f;
}
