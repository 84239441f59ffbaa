#pragma once

#include <juce_core/juce_core.h>

// The bed of character noise added to the input: one mono sample per call. The noise source is a
// 32-bit xorshift with a fixed seed, so the same settings always give the same texture.
//
// Audio thread only, apart from setSampleRate. Phases, filter states and the noise source run on
// from block to block and across type changes; a type that is not selected does not advance its
// own state, and neither does any type while the amount is silent.
class TextureState
{
public:
    // The values of TEXTURE_TYPE; off and any value not listed give silence.
    enum Type
    {
        off = 1,
        vinylDust = 2,
        tapeHiss = 3,
        brokenMotor = 4,
        abyss = 5,
        eightBit = 6,
        rain = 7,
        radio = 8,
        mechanical = 9
    };

    // Message thread, while no block runs. Only the rate changes: the noise continues where it
    // was. A rate that is not a positive number is ignored.
    void setSampleRate (double newSampleRate) noexcept;

    // Audio thread, once per block before its samples; pitch is the raw TEXTURE_PITCH. The rain's
    // and the drone's poles are recomputed only when the pitch moved, and a non-finite pitch keeps
    // the poles it had.
    void updateTextureCoefficients (float pitch) noexcept;

    // Audio thread, once per sample. amount is TEXTURE_AMOUNT plus modulation, clamped to 0..1 by
    // the caller; at 0.001 or below (or NaN) the result is 0 and nothing moves. pitch is the raw
    // TEXTURE_PITCH.
    float nextTextureSample (int type, float amount, float pitch) noexcept;

private:
    float nextRandom() noexcept;  // uniform in [0, 1)
    float nextBipolar() noexcept; // uniform in [-1, 1)

    float nextVinylDust (float amount, float p) noexcept;
    float nextTapeHiss (float amount, float p) noexcept;
    float nextBrokenMotor (float amount, float p) noexcept;
    float nextAbyss (float amount) noexcept;
    float nextEightBit (float amount, float p) noexcept;
    float nextRain (float amount) noexcept;
    float nextRadio (float amount, float p) noexcept;
    float nextMechanical (float amount, float p) noexcept;

    double sampleRate = 44100.0;
    juce::uint32 randomState = 123456789;
    float cachedPitch = -1.0f; // the pitch the four coefficients below were computed for
    float rainCoefficient1 = 0.0f, rainCoefficient2 = 0.0f, rainCoefficient3 = 0.0f, droneCoefficient = 0.0f;
    float crackle = 0.0f;
    float hissState = 0.0f;
    double motorPhase = 0.0; // radians, as are the other two phases
    float droneState = 0.0f;
    float heldValue = 0.0f;
    int holdCounter = 0; // samples left in the current 8-bit step
    float rainState1 = 0.0f, rainState2 = 0.0f, rainState3 = 0.0f;
    double radioPhase = 0.0;
    double mechanicalPhase = 0.0;
};
