#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <array>
#include <atomic>

// One low-frequency oscillator: a fixed shape or a drawn table of 64 points, at a free rate in Hz
// or at a rate locked to the host tempo. Outputs stay within -1..1.
//
// Threads: the audio thread writes phase, value, the per-block fields and the random state, and
// reads table. The editor and the LFO randomiser write table points on the message thread while
// a block may be reading them, so a block can play a half-redrawn table; the editor reads phase
// and value. Every shared field is a relaxed atomic of one value: no ordering between them is
// promised or needed. prepareToPlay, setTable and getTable run on the message thread.
class Lfo
{
public:
    enum Shape
    {
        sine = 0,
        tri = 1,
        saw = 2,
        square = 3,
        randomSteps = 4,
        rampUp = 5,
        rampDown = 6
    };

    static constexpr int kTablePoints = 64;
    // Division indices 0..8 name the cycles "4/1" to "1/64".
    static constexpr int kMaxDivision = 8;
    static constexpr int kRandomStepsPerCycle = 8;
    // Cycles per second at or below which the LFO holds its phase and output.
    static constexpr float kFrozenRate = 0.0001f;
    // Host tempos at or below this (beats per minute) are treated as no tempo.
    static constexpr double kMinimumTempo = 10.0;
    static constexpr double kDefaultTempo = 120.0;

    using Table = std::array<float, kTablePoints>;

    // Message thread, while no block runs: takes the sample rate and gives a never-filled table
    // its first contents, one sine cycle. A rate that is not a positive number is ignored.
    void prepareToPlay (double newSampleRate) noexcept;

    // Audio thread, once per block before the samples: the block's parameter values. hostBpm is
    // the host tempo, 0 when the host gives none.
    void setBlockParameters (float newRateHz, bool newSync, int newDivision, int newShape,
                             bool newDrawMode, double hostBpm) noexcept;

    // Audio thread, after setBlockParameters: a synced LFO takes its phase from the host position
    // in quarter notes; a free one ignores it.
    void lockToHostPosition (double ppq) noexcept;

    // Audio thread: moves the phase on by numSamples samples and computes value.
    void advance (int numSamples) noexcept;

    // Audio thread: advance (1) numSamples times, each sample's value into output.
    void render (float* output, int numSamples) noexcept;

    // Audio thread: the phase where a render would have left it, and the value there.
    void holdPhase (float newPhase) noexcept;

    // The phase that numSamples steps of a render starting from phase leave, each adding
    // increment (a positive float) and wrapping at 1, to the bit; most steps are not taken one
    // by one.
    static float phaseAfter (float phase, float increment, int numSamples) noexcept;

    // Cycle length in beats for a division index.
    static double cycleBeats (int divisionIndex) noexcept;

    // Cycles per second this block, from the free rate or the tempo and division.
    float currentRate() const noexcept;

    // Message thread: a whole table, as the state loaders restore it. Marks the table filled, so
    // the next prepareToPlay keeps it.
    void setTable (const Table& points) noexcept;
    Table getTable() const noexcept;

    std::array<std::atomic<float>, kTablePoints> table {};
    std::atomic<bool> tableFilled { false };
    double sampleRate = 44100.0;
    double bpm = kDefaultTempo;
    std::atomic<float> phase { 0.0f }; // 0 <= phase < 1
    float rateHz = 1.0f;
    bool sync = false;
    int division = 2;
    int shape = sine;
    bool drawMode = false;
    juce::Random random;
    float heldRandom = 0.0f;
    int lastRandomStep = -1;
    std::atomic<float> value { 0.0f };

private:
    // Steps that phaseAfter takes at once, and the phase they lead to; none when steps is 0.
    struct Jump
    {
        float phase = 0.0f;
        int steps = 0;
    };

    static Jump jumpWithinBinade (float phase, float increment, int remaining) noexcept;
    void shapePhases (float* phases, int numSamples) noexcept;
    static float sineOutput (float p) noexcept;
    float shapeOutput (float p) noexcept;
    float tableOutput (float p) const noexcept;
    float tablePoint (int index) const noexcept;
};

// The eight LFOs, index 0 to 7 for LFO 1 to 8.
class LfoBank
{
public:
    static constexpr int kNumLfos = 8;

    // Message thread, while no block runs.
    void prepareToPlay (double sampleRate) noexcept;

    static constexpr unsigned kAllLfos = (1u << kNumLfos) - 1;

    // Audio thread, after each LFO's block set-up: moves every LFO on by numSamples samples, to the
    // bit where sample-by-sample steps would leave it. The LFOs in perSampleLfos (bit k for LFO k + 1) write the value of each
    // sample into channel k of lfoBuffer (at least kNumLfos channels of at least numSamples);
    // the others, whose block is read only as the value it starts with, leave their channel as
    // it was, and a random-steps LFO that is not drawn writes its channel whether asked or not.
    void renderBlock (juce::AudioBuffer<float>& lfoBuffer, int numSamples, unsigned perSampleLfos = kAllLfos) noexcept;

    Lfo& operator[] (int index) noexcept { return lfos[(size_t) index]; }
    const Lfo& operator[] (int index) const noexcept { return lfos[(size_t) index]; }

    std::array<Lfo, kNumLfos> lfos;
};
