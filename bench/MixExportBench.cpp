/*
 * Measures one WAV export of a two-track mix at 48 kHz. Each of the two tracks is given a
 * ten-second noise loop at 0.3 of full scale, one silent block goes through processBlock, and then
 * each iteration times exportMix into a temporary file in thread CPU time.
 */
#include "bench/BenchScenarios.h"
#include "processor/TovalinderAudioProcessor.h"

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr double kLoopSeconds = 10.0;
constexpr int kBlockSize = 512;

// Two tracks with ten-second loops of noise exported to a WAV file: the time one export takes,
// as a speed-up over the ten seconds it renders.
void twoTrackTenSecondExport (benchmark::State& state)
{
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (kSampleRate, kBlockSize);
    juce::Random random (11);
    juce::AudioBuffer<float> loop (2, (int) (kLoopSeconds * kSampleRate));

    for (int track = 0; track < 2; ++track)
    {
        // The same buffer is refilled from the same generator before the second install, so the
        // second track gets further noise.
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < loop.getNumSamples(); ++i)
                loop.setSample (channel, i, 0.3f * (random.nextFloat() * 2.0f - 1.0f));

        processor.tracks[(size_t) track].installBuffer (loop);
    }

    processor.activeTrackCount = 2;
    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), kBlockSize);
    juce::MidiBuffer midi;
    buffer.clear();
    processor.processBlock (buffer, midi);

    const auto file = juce::File::createTempFile (".wav");
    auto exports = 0;
    auto seconds = 0.0;

    for (auto _ : state)
    {
        const auto start = threadCpuSeconds();
        const auto result = processor.exportMix (file);
        seconds += threadCpuSeconds() - start;
        ++exports;

        // A failed export has already been counted in exports and seconds before the run stops.
        if (result.failed())
        {
            state.SkipWithError ("the export failed");
            break;
        }
    }

    // Reached after a failure too, since the break only leaves the loop.
    file.deleteFile();
    // For example, 4 exports taking 0.2 s of CPU give 4 × 10 / 0.2 = 200.
    state.counters["speed_up"] = exports * kLoopSeconds / seconds;
    state.counters["export_ms"] = seconds / exports * 1.0e3;
    reportResidentMemory (state);
}
} // namespace

void registerMixExportBenchmarks()
{
    benchmark::RegisterBenchmark ("exportMix/two_tracks_10s/48000Hz", twoTrackTenSecondExport)->Unit (benchmark::kMillisecond);
}
