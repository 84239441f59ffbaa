/*
 * Runs the benchmark suite. It reads sample-rate and block-size pairs from the environment,
 * registers every benchmark group, and gives the pairs to the three groups that take them. It then
 * hands the command line to Google Benchmark and runs the benchmarks it selects.
 */
#include "bench/BenchScenarios.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

std::vector<Scenario> scenariosFromEnvironment()
{
    const auto* text = std::getenv ("QUILLMERE_BENCH_SCENARIOS");
    // If the variable is unset, the default pairs are used. If it is set but empty, the list of
    // scenarios comes out empty.
    const auto spec = juce::String (text != nullptr ? text : "48000/512,96000/32");
    std::vector<Scenario> scenarios;

    for (const auto& item : juce::StringArray::fromTokens (spec, ",", {}))
    {
        const auto rate = item.upToFirstOccurrenceOf ("/", false, false).getDoubleValue();
        const auto block = item.fromFirstOccurrenceOf ("/", false, false).getIntValue();

        // An item without a slash parses to block 0 and is dropped, as is any rate or block at or
        // below zero. For example, "48000/512,bad" gives one scenario.
        if (rate > 0.0 && block > 0)
            scenarios.push_back ({ rate, block });
    }

    return scenarios;
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    const auto scenarios = scenariosFromEnvironment();

    registerProcessBlockBenchmarks (scenarios);
    registerLoopTrackBenchmarks (scenarios);
    registerOverdubStartBenchmarks (scenarios);
    registerMixExportBenchmarks();
    registerEditorBenchmarks();

    benchmark::Initialize (&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
