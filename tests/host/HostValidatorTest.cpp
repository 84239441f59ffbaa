#include "tests/host/HostSession.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

// What a plug-in validator (pluginval, as plug-in makers run it at strictness 10) does to an
// instance's memory, through the bundle: it opens and closes the plug-in again and again, prepares
// it at every common rate and block size, runs blocks of noise, moves every parameter to random
// values while blocks run (which presses record, overdub, clear, undo and the retro grabs at
// random), saves and restores the state, restores states with random values, releases and prepares
// again. A host with a few tracks keeps several instances at once. The editor is left to its own
// test. The figure that counts is the process's peak resident memory (VmHWM): a validator is
// killed by the most it ever held, not by what it holds at the end. Blocks run as fast as the
// machine goes, as a validator runs them: the plug-in commits loop memory ahead of its heads from a
// thread of its own, so outrunning that thread could only cost page faults, which other tests
// count, never memory.

namespace
{
// The bar a validator run at its highest strictness must stay under on this machine class, where a
// musician's laptop has a few times that for everything. What the plug-in needs in this test is
// well below it: the random presses stop and clear takes within a second or so, and even if every
// track of the three instances held a take as long as all the audio its instance runs (17 s) with
// its undo copy, at 192 kHz, that would be 1.25 GB beside the 0.4 GB three empty instances hold
// there. Committing every loop and undo buffer where it is allocated, by contrast, holds 1.5 GB per
// instance at 192 kHz before a note is played; a validator run on such a plug-in grew to 24 GB.
constexpr double kPeakLimitBytes = 2.0e9;

constexpr int kInstances = 3;
constexpr double kTrackRate = 96000.0;
constexpr int kTrackBlock = 256;

constexpr auto kSanitizerSkip = "the sanitizers keep freed memory in quarantine, and their shadow memory is resident too";

class HostValidation : public ::testing::Test
{
protected:
    // The peak and what is held now, printed beside the test's output and kept in its report.
    void phaseDone (const std::string& phase)
    {
        const auto peak = (double) PluginHost::peakResidentBytes();
        const auto resident = (double) PluginHost::residentBytes();
        std::cout << "[ memory   ] " << phase << ": peak " << peak / 1.0e6 << " MB, resident " << resident / 1.0e6 << " MB" << std::endl;

        auto key = juce::String (phase).replaceCharacter (' ', '_').toStdString();
        RecordProperty (key + "_peak_MB", std::to_string (peak / 1.0e6));
        RecordProperty (key + "_resident_MB", std::to_string (resident / 1.0e6));
        EXPECT_LT (peak, kPeakLimitBytes) << "peak resident memory after " << phase;
    }

    // Blocks of noise on every input channel. While automating, a handful of parameters move in
    // every block, as a host plays automation lanes, and every few blocks every parameter jumps at
    // once, as a validator's parameter fuzz does. The message thread runs between blocks now and
    // then, as a host's runs beside its audio thread.
    void run (PluginHost& host, int blockSize, double seconds, bool automate)
    {
        const auto sampleRate = host.plugin().getSampleRate();
        const auto blocks = (int) std::ceil (seconds * sampleRate / blockSize);
        const auto fuzzEvery = std::max (1, (int) (0.25 * sampleRate / blockSize));
        const auto pumpEvery = std::max (1, (int) (0.05 * sampleRate / blockSize));
        auto buffer = host.makeBuffer (blockSize);

        for (int b = 0; b < blocks; ++b)
        {
            for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
                for (int i = 0; i < blockSize; ++i)
                    buffer.setSample (channel, i, 2.0f * random.nextFloat() - 1.0f);

            if (automate)
            {
                if (b % fuzzEvery == 0)
                    randomiseEveryParameter (host);
                else
                    randomiseSomeParameters (host, 16);
            }

            host.process (buffer);

            if (b % pumpEvery == pumpEvery - 1)
                PluginHost::pumpMessages (1);
        }
    }

    void randomiseEveryParameter (PluginHost& host)
    {
        for (auto* parameter : host.plugin().getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
    }

    void randomiseSomeParameters (PluginHost& host, int count)
    {
        const auto& parameters = host.plugin().getParameters();

        for (int k = 0; k < count; ++k)
            parameters[random.nextInt (parameters.size())]->setValueNotifyingHost (random.nextFloat());
    }

    // A validator's state test, many times over and with no block between: every parameter random,
    // the state saved, every parameter random again, the state restored.
    void restoreRandomStates (PluginHost& host, int times)
    {
        for (int k = 0; k < times; ++k)
        {
            randomiseEveryParameter (host);
            const auto state = host.saveState();
            randomiseEveryParameter (host);
            host.restoreState (state);
        }
    }

    juce::Random random { 27 };
};
} // namespace

TEST_F (HostValidation, PeakMemoryStaysUnder2GBThroughWhatAValidatorDoesAtItsHighestStrictness)
{
    if (! ScopedAllocationCount::countsMalloc())
        GTEST_SKIP() << kSanitizerSkip;

    if (! PluginHost::forgetPeakResident())
        std::cout << "[ memory   ] the peak counts from the process's start: the kernel cannot start it over" << std::endl;
    ASSERT_GT (PluginHost::peakResidentBytes(), 0) << "/proc/self/status states no peak";
    phaseDone ("start");

    // Opened, prepared, run a little and closed, several times.
    size_t emptyStateBytes = 0;
    for (int k = 0; k < 6; ++k)
    {
        auto host = loadPrepared (44100.0, 512, false);
        ASSERT_NE (host, nullptr);
        run (*host, 512, 0.2, false);
        emptyStateBytes = host->saveState().getSize();
    }
    phaseDone ("opened and closed six times");

    // One instance through every rate and block size, noise in, released between them.
    {
        auto host = loadPrepared (44100.0, 512, false);
        ASSERT_NE (host, nullptr);

        for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
            for (const auto block : { 64, 128, 256, 512, 1024 })
            {
                host->prepare (rate, block);
                run (*host, block, 0.3, false);
                host->release();
            }

        phaseDone ("prepared at every rate and block size");
    }

    // A host with three tracks, each with an instance (two of them from a project that uses all
    // eight of its tracks), all of them automated at random while they play; a block of each in
    // turn, as one audio thread serves them.
    std::vector<std::unique_ptr<PluginHost>> hosts;
    for (int k = 0; k < kInstances; ++k)
    {
        hosts.push_back (loadPrepared (kTrackRate, kTrackBlock, k > 0));
        ASSERT_NE (hosts.back(), nullptr);
    }

    for (int slice = 0; slice < 60; ++slice)
        for (auto& host : hosts)
            run (*host, kTrackBlock, 0.2, true);
    phaseDone ("three instances automated for 12 s");

    // States saved with what the automation left, and restored many times with random values and
    // no block between; each instance's state restored into the next one too.
    std::vector<juce::MemoryBlock> states;
    size_t largestStateBytes = 0;
    for (auto& host : hosts)
    {
        states.push_back (host->saveState());
        largestStateBytes = std::max (largestStateBytes, states.back().getSize());
    }
    // About a tenth of a second of stereo audio at the rate: the random presses left a loop to
    // restore somewhere, though a last press may have cleared or just started any one instance's.
    EXPECT_GT (largestStateBytes, emptyStateBytes + 100000) << "no instance saved a loop";

    for (int k = 0; k < kInstances; ++k)
    {
        restoreRandomStates (*hosts[(size_t) k], 20);

        for (int again = 0; again < 10; ++again)
            hosts[(size_t) k]->restoreState (states[(size_t) (k + 1) % states.size()]);
    }
    phaseDone ("thirty restores per instance without a block");

    for (auto& host : hosts)
    {
        run (*host, kTrackBlock, 0.5, true);
        restoreRandomStates (*host, 5);
        run (*host, kTrackBlock, 0.5, false);
    }
    phaseDone ("restores between blocks");

    // Released and prepared again at the highest rate, automated, and once more at the lowest.
    for (auto& host : hosts)
    {
        host->release();
        host->prepare (192000.0, 1024);
    }
    for (int slice = 0; slice < 15; ++slice)
        for (auto& host : hosts)
            run (*host, 1024, 0.2, true);
    phaseDone ("three instances automated at 192 kHz");

    for (auto& host : hosts)
    {
        host->release();
        host->prepare (44100.0, 64);
        run (*host, 64, 1.0, true);
    }
    phaseDone ("prepared again at 44.1 kHz");

    states.clear();
    hosts.clear();
    PluginHost::pumpMessages (100);
    phaseDone ("closed");
}
