#pragma once

#include "engine/FloatLanes.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cmath>

// The master's limiter at a 0 dB threshold: the framework's two-stage limiter (a 4:1 compressor
// at -10 dB with 2 ms attack and 200 ms release, then a 1000:1 compressor at the threshold with
// its own release, an output gain and a clip to -1..1) with the same arithmetic in the same
// order, so that it gives the very same samples; but inline, one sample at a time, so that the
// master's last stages run in one loop. (The framework's limiter ramps its output gain down from
// a higher one over the first millisecond after its first preparation; the master's first
// milliseconds are the silence of the flutter line, so the constant gain gives the same output.)
// Audio thread only, apart from prepare.
class MasterLimiter
{
public:
    static constexpr float kReleaseMilliseconds = 200.0f;

    void prepare (double sampleRate) noexcept
    {
        // The framework's rounding: the time constant in double from the float time, then float.
        const auto expFactor = -2.0 * juce::MathConstants<double>::pi * 1000.0 / sampleRate;
        const auto cte = [expFactor] (float milliseconds)
        {
            return milliseconds < 1.0e-3f ? 0.0f : (float) std::exp (expFactor / milliseconds);
        };

        first = Stage::make (-10.0f, 4.0f, cte (2.0f), cte (200.0f));
        second = Stage::make (0.0f, 1000.0f, cte (0.001f), cte (kReleaseMilliseconds));

        // Makes up the first stage's reduction at its threshold: 10 dB x (1 - 1/4), a quarter of
        // it, as a gain.
        outputGain = (float) std::pow (10.0, 10.0 * (1.0 - (double) (1.0f / 4.0f)) / 40.0);
        attacks = FloatLanes { first.attack, first.attack, second.attack, second.attack };
        releases = FloatLanes { first.release, first.release, second.release, second.release };
        thresholds = FloatLanes { first.threshold, first.threshold, second.threshold, second.threshold };
        reset();
    }

    void reset() noexcept
    {
        envelopes = FloatLanes {};
    }

    // One sample of channel 0 or 1. A value that is not finite comes out as it is, so that the
    // caller sees it and starts the limiter afresh.
    float processSample (int channel, float x) noexcept
    {
        // A lane of a vector is no place a reference can point to: each follower steps on a copy.
        auto firstEnvelope = envelopes[channel];
        auto secondEnvelope = envelopes[2 + channel];
        x = first.process (firstEnvelope, x);
        x = second.process (secondEnvelope, x);
        envelopes[channel] = firstEnvelope;
        envelopes[2 + channel] = secondEnvelope;
        x *= outputGain;
        return x > 1.0f ? 1.0f : (x < -1.0f ? -1.0f : x);
    }

    // Channels 0 and 1 at once, in lanes 0 and 1, each as processSample gives it; lanes 2 and 3
    // must hold 0. While every follower stays below its stage's threshold both stages pass the
    // sample as it is, so that the second follows the same level as the first: the four run
    // side by side. A sample that lifts one above takes the stages in turn.
    FloatLanes processPair (FloatLanes x) noexcept
    {
        const auto level = lanes::abs (__builtin_shufflevector (x, x, 0, 1, 0, 1));
        const auto cte = lanes::select (level > envelopes, attacks, releases);
        const auto env = level + cte * (envelopes - level);
        if (! lanes::allTrue (env < thresholds))
            return FloatLanes { processSample (0, x[0]), processSample (1, x[1]), 0.0f, 0.0f };

        envelopes = env;
        x *= outputGain;
        return lanes::select (x > lanes::splat (1.0f), lanes::splat (1.0f), lanes::select (x < lanes::splat (-1.0f), lanes::splat (-1.0f), x));
    }

private:
    struct Stage
    {
        float threshold = 1.0f, thresholdInverse = 1.0f, ratioInverse = 1.0f;
        float attack = 0.0f, release = 0.0f;

        static Stage make (float thresholdDb, float ratio, float attackCte, float releaseCte) noexcept
        {
            Stage stage;
            stage.threshold = juce::Decibels::decibelsToGain (thresholdDb, -200.0f);
            stage.thresholdInverse = 1.0f / stage.threshold;
            stage.ratioInverse = 1.0f / ratio;
            stage.attack = attackCte;
            stage.release = releaseCte;
            return stage;
        }

        // A peak follower, then the gain above the threshold.
        float process (float& envelope, float x) const noexcept
        {
            const auto previous = envelope;
            const auto level = std::abs (x);
            const auto cte = level > previous ? attack : release;
            const auto env = level + cte * (previous - level);
            envelope = env;
            return gainAbove (env) * x;
        }

        float gainAbove (float env) const noexcept
        {
            return env < threshold ? 1.0f : std::pow (env * thresholdInverse, ratioInverse - 1.0f);
        }
    };

    Stage first, second;
    float outputGain = 1.0f;

    // The followers: lanes 0 and 1 the first stage's of channels 0 and 1, lanes 2 and 3 the
    // second's; and each lane's stage's coefficients and threshold.
    FloatLanes envelopes {};
    FloatLanes attacks {}, releases {}, thresholds {};
};
