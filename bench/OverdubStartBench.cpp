#include "bench/BenchScenarios.h"
#include "processor/TovalinderAudioProcessor.h"

namespace
{
constexpr double kTimedSecondsPerStart = 4.0; // long enough for the undo copy of a minute to end
constexpr double kRestSeconds = 0.1;
constexpr int kStarts = 3;

// Thread CPU time of the blocks of one stretch: the worst, and the one that 99 % stay under (on a
// busy machine a single block can be held up by what it does not do itself).
struct BlockTimes
{
    double worst = 0.0;
    double percentile99 = 0.0;

    void include (const BlockTimes& other)
    {
        worst = std::max (worst, other.worst);
        percentile99 = std::max (percentile99, other.percentile99);
    }
};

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

    std::vector<double> seconds;
    seconds.reserve ((size_t) (kTimedSecondsPerStart * scenario.sampleRate / scenario.blockSize) + 1);

    const auto runBlocks = [&] (double duration)
    {
        seconds.clear();

        for (int b = 0; b < (int) (duration * scenario.sampleRate / scenario.blockSize); ++b)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int i = 0; i < scenario.blockSize; ++i)
                    buffer.setSample (channel, i, random.nextFloat() * 0.2f - 0.1f);

            const auto start = threadCpuSeconds();
            processor.processBlock (buffer, midi);
            seconds.push_back (threadCpuSeconds() - start);
        }

        std::sort (seconds.begin(), seconds.end());
        return seconds.empty() ? BlockTimes {} : BlockTimes { seconds.back(), seconds[seconds.size() * 99 / 100] };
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
    BlockTimes firstStart, laterStarts;
    auto starts = 0;

    for (auto _ : state)
    {
        pressEveryRecordButton();
        (starts++ == 0 ? firstStart : laterStarts).include (runBlocks (kTimedSecondsPerStart));

        pressEveryRecordButton();
        runBlocks (kRestSeconds);
    }

    const auto budget = scenario.blockSize / scenario.sampleRate;
    state.counters["block_budget_us"] = budget * 1.0e6;

    for (const auto& [name, times] : { std::pair { "playing_only", playingOnly }, std::pair { "first_start", firstStart },
                                       std::pair { "later_starts", laterStarts } })
    {
        state.counters[std::string (name) + "_worst_us"] = times.worst * 1.0e6;
        state.counters[std::string (name) + "_p99_us"] = times.percentile99 * 1.0e6;
    }

    state.counters["worst_start_of_budget"] = std::max (firstStart.worst, laterStarts.worst) / budget;
    reportResidentMemory (state);
}
} // namespace

void registerOverdubStartBenchmarks (const std::vector<Scenario>& scenarios)
{
    for (const auto& scenario : scenarios)
        benchmark::RegisterBenchmark (("processBlock/eight_overdubs_start_on_60s_loops/" + scenario.name()).c_str(), eightOverdubsStartOnMinuteLoops, scenario)
            ->Iterations (kStarts)
            ->Unit (benchmark::kMillisecond);
}
