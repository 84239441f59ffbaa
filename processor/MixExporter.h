#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_dsp/juce_dsp.h>

#include "engine/Lfo.h"
#include "processor/ModulationTable.h"
#include "processor/ParameterLayout.h"

#include <array>
#include <atomic>
#include <vector>

// What the mix-down renders, taken from the processor once, on the thread that asks for the
// export: every value here is a copy, so the render reads nothing the audio thread writes, and a
// control moved while it runs does not change the file half way through.
struct MixSnapshot
{
    // An LFO as it stands: its drawn table, its phase and output, and its parameter values.
    struct LfoSettings
    {
        Lfo::Table table {};
        float phase = 0.0f;
        float value = 0.0f;
        float rateHz = 1.0f;
        bool sync = false;
        int division = 2;
        int shape = Lfo::sine;
        bool drawMode = false;
    };

    using Depths = std::array<float, kNumLfos>;

    double liveSampleRate = 44100.0; // the rate the loops were recorded at
    double bpm = 120.0;
    bool shimmer = false;
    juce::dsp::Reverb::Parameters reverbParameters;

    std::array<float, kNumGlobalSettings> global {};
    std::array<std::array<float, kParametersPerTrack>, kNumTracks> tracks {};
    std::array<Depths, ModulationTable::kNumRows> depths {};
    std::array<std::array<int, ModulationTable::kNumTrackModulated>, kNumTracks> trackModRows {};
    std::array<int, ModulationTable::kNumMasterModulated> masterModRows {};
    int morphBalanceRow = -1;
    std::array<LfoSettings, kNumLfos> lfos {};

    // One stream record with audio (LoopTrack::writeToStream) for each track in use.
    std::vector<juce::MemoryBlock> trackRecords;
};

// The offline mix-down: private copies of the tracks that hold a loop and of the master section
// play one pass of the longest loop into a 24-bit stereo WAV file. Runs on any thread but the
// audio thread, streaming blocks to the file as they are rendered.
class MixExporter
{
public:
    static constexpr double kMinimumRate = 44100.0;
    static constexpr int kBlockSize = 32;
    static constexpr int kBitsPerSample = 24;
    static constexpr int kChannels = 2;
    // Ten times a full minute of loop, what a stopped track gives, with room to spare.
    static constexpr double kMaxSeconds = 660.0;

    // The rate of the file: the live rate, and never below 44,100 Hz.
    static double renderRateFor (double liveSampleRate);

    // Writes the file beside its place and moves it there once complete: a failure says why and
    // leaves whatever was there before. progress goes from 0 to 1 as the blocks are rendered.
    static juce::Result exportMix (const MixSnapshot& snapshot, const juce::File& file, std::atomic<float>& progress);
};
