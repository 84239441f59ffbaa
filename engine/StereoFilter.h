#pragma once

#include "engine/FastFunctions.h"
#include "engine/FloatLanes.h"

#include <array>

// A two-channel state-variable filter in the topology-preserving form, low-pass or high-pass:
// the framework's StateVariableTPTFilter with the same arithmetic in the same order, so that it
// gives the same samples, but inline in the per-sample path and with its coefficients worked out
// once per setting (with fastTan) instead of once per setter call.
class StereoFilter
{
public:
    enum class Type
    {
        lowPass,
        highPass
    };

    static constexpr float kDefaultCutoffHz = 1000.0f;
    static constexpr float kDefaultResonance = 0.70710678118654752f; // a plain 12 dB per octave slope

    // Clears the state; the cutoff and resonance are set again for the new rate.
    void prepare (double newSampleRate, Type newType) noexcept
    {
        sampleRate = newSampleRate;
        type = newType;
        setCutoffAndResonance (cutoffHz, resonance);
        reset();
    }

    // What one setting of cutoff and resonance gives a filter to work with.
    struct Coefficients
    {
        float g = 0.0f, h = 1.0f, gPlusR2 = 0.0f;

        static Coefficients make (double sampleRate, float cutoffHz, float resonance) noexcept
        {
            // The framework's rounding: the tangent and 1 / resonance in double, each rounded to
            // float, and h from those floats in double.
            Coefficients c;
            c.g = (float) fastTan (3.14159265358979323846 * (double) cutoffHz / sampleRate);
            const auto r2 = (float) (1.0 / (double) resonance);
            c.h = (float) (1.0 / (1.0 + (double) (r2 * c.g) + (double) (c.g * c.g)));
            c.gPlusR2 = c.g + r2;
            return c;
        }
    };

    void setCutoffAndResonance (float newCutoffHz, float newResonance) noexcept
    {
        cutoffHz = newCutoffHz;
        resonance = newResonance;
        const auto c = Coefficients::make (sampleRate, cutoffHz, resonance);
        g = c.g;
        h = c.h;
        gPlusR2 = c.gPlusR2;
    }

    // A cutoff that has not moved keeps the coefficients it has.
    void setCutoff (float newCutoffHz) noexcept
    {
        if (newCutoffHz != cutoffHz)
            setCutoffAndResonance (newCutoffHz, resonance);
    }

    void reset() noexcept
    {
        s1 = {};
        s2 = {};
    }

    float processSample (int channel, float x) noexcept
    {
        auto& ls1 = s1[(size_t) channel];
        auto& ls2 = s2[(size_t) channel];

        const auto high = h * (x - ls1 * gPlusR2 - ls2);
        const auto band = high * g + ls1;
        ls1 = high * g + band;
        const auto low = band * g + ls2;
        ls2 = band * g + low;

        return type == Type::lowPass ? low : high;
    }

    // The two channels' state side by side in lanes 0 and 1 (2 and 3 ride along), for an owner
    // that runs both channels in one vector and keeps the state in registers over a stretch.
    struct LaneState
    {
        FloatLanes s1, s2;
    };

    LaneState getLaneState() const noexcept
    {
        return { FloatLanes { s1[0], s1[1], 0.0f, 0.0f }, FloatLanes { s2[0], s2[1], 0.0f, 0.0f } };
    }

    void setLaneState (const LaneState& state) noexcept
    {
        s1 = { state.s1[0], state.s1[1] };
        s2 = { state.s2[0], state.s2[1] };
    }

    // processSample of each lane, with the state held by the caller.
    FloatLanes processLanes (FloatLanes x, LaneState& state) const noexcept
    {
        const auto high = h * (x - state.s1 * gPlusR2 - state.s2);
        const auto band = high * g + state.s1;
        state.s1 = high * g + band;
        const auto low = band * g + state.s2;
        state.s2 = band * g + low;

        return type == Type::lowPass ? low : high;
    }

private:
    double sampleRate = 44100.0;
    Type type = Type::lowPass;
    float cutoffHz = kDefaultCutoffHz;
    float resonance = kDefaultResonance;
    float g = 0.0f, h = 1.0f, gPlusR2 = 0.0f;
    std::array<float, 2> s1 {}, s2 {};
};
