#include "bench/BenchScenarios.h"
#include "processor/TovalinderAudioProcessor.h"

namespace
{
constexpr double kTimedSecondsPerStart = 4.0; // long enough for the undo copy of a minute to end
constexpr double kRestSeconds = 0.1;
constexpr int kStarts = 3;

juce::AudioBuffer<float> noiseLoop (int samples, juce::Random& random)
{
    juce::AudioBuffer<float> loop (2, samples);

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < samples; ++i)
            loop.setSample (channel, i, random.nextFloat() * 2.0f - 1.0f);

    return loop;
}

// Eight tracks play a full minute of noise each. Every iteration presses record on all eight in
// one block, so that eight overdubs start together, and takes the thread CPU time of each block
// until the undo copy has long ended; then it ends the overdubs. The first start is the one in
// which the undo buffers are first written.
void eightOverdubsStartOnMinuteLoops (benchmark::State& state, Scenario scenario)
{
    TovalinderAudioProcessor processor;
    processor.prepareToPlay (scenario.sampleRate, scenario.blockSize);
    processor.activeTrackCount = kNumTracks;

    juce::Random random (11);
    // A full minute: the whole buffer.
    const auto loop = noiseLoop (LoopTrack::capacityFor (scenario.sampleRate), random);

    for (auto& track : processor.tracks)
        track.installBuffer (loop);

    juce::AudioBuffer<float> buffer (std::max (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels()), scenario.blockSize);
    juce::MidiBuffer midi;

    const auto runBlocks = [&] (double seconds)
    {
        auto worst = 0.0;

        for (int b = 0; b < (int) (seconds * scenario.sampleRate / scenario.blockSize); ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < scenario.blockSize; ++i)
                    buffer.setSample (channel, i, random.nextFloat() * 0.2f - 0.1f);

            const auto start = threadCpuSeconds();
            processor.processBlock (buffer, midi);
            worst = std::max (worst, threadCpuSeconds() - start);
        }

        return worst;
    };

    const auto pressEveryRecordButton = [&processor]
    {
        for (int track = 1; track <= kNumTracks; ++track)
        {
            auto* trig = processor.apvts.getParameter ("TRIG_" + juce::String (track));
            trig->setValueNotifyingHost (trig->getValue() > 0.5f ? 0.0f : 1.0f);
        }
    };

    runBlocks (kRestSeconds);

    // The same stretch of blocks without a start: what the worst block costs anyway.
    const auto playingOnly = runBlocks (kTimedSecondsPerStart);
    auto firstStart = 0.0, laterStarts = 0.0;
    auto starts = 0;

    for (auto _ : state)
    {
        pressEveryRecordButton();
        auto& worstOfItsKind = starts++ == 0 ? firstStart : laterStarts;
        worstOfItsKind = std::max (worstOfItsKind, runBlocks (kTimedSecondsPerStart));

        pressEveryRecordButton();
        runBlocks (kRestSeconds);
    }

    const auto budget = scenario.blockSize / scenario.sampleRate;
    state.counters["block_budget_us"] = budget * 1.0e6;
    state.counters["playing_only_worst_us"] = playingOnly * 1.0e6;
    state.counters["first_start_worst_us"] = firstStart * 1.0e6;
    state.counters["later_start_worst_us"] = laterStarts * 1.0e6;
    state.counters["worst_of_budget"] = std::max (firstStart, laterStarts) / budget;
}
} // namespace

void registerOverdubStartBenchmarks (const std::vector<Scenario>& scenarios)
{
    for (const auto& scenario : scenarios)
        benchmark::RegisterBenchmark (("processBlock/eight_overdubs_start_on_60s_loops/" + scenario.name()).c_str(), eightOverdubsStartOnMinuteLoops, scenario)
            ->Iterations (kStarts)
            ->Unit (benchmark::kMillisecond);
}
