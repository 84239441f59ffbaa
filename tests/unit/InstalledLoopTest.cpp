#include "tests/support/PageFaultCounter.h"
#include "tests/unit/LoopTrackRig.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace
{
// A loaded or pasted loop arrives in a buffer of the track's full capacity. Every page of it is
// written on the message thread, so that recording a new take over a short loaded one, well
// past its end, never waits for the kernel on the audio thread. Returns the faults of the take.
long faultsOfATakeOverAnInstalledLoop (LoopTrackRig& rig)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    const auto tone = [] (juce::int64 n) { return sineAt (n, 440.0, kRate); };

    // Every kind of block once, long enough for the ambience lines to wrap.
    rig.recordTake (24000, tone);
    rig.run (4 * (int) kRate);

    juce::AudioBuffer<float> shortLoop (2, 1000);
    shortLoop.clear();
    rig.track.installBuffer (shortLoop);
    rig.runBlock (kBlock);
    EXPECT_EQ (rig.track.getLoopLength(), 1000);

    rig.track.clearRequested = true;
    rig.runBlock (kBlock);
    rig.press();

    long faults = 0;

    for (int block = 0; block < 5 * (int) kRate / kBlock; ++block)
        faults += pageFaultsDuring ([&] { rig.runBlock (kBlock, tone); });

    EXPECT_EQ (rig.track.getState(), LoopTrack::recording);
    EXPECT_GT (rig.track.getRecordedSamples(), 4 * (int) kRate);
    return faults;
}
} // namespace

// Each attempt runs a track of its own, kept until the last attempt, so that no attempt meets a
// page an earlier one wrote.
TEST (InstalledLoop, IsCommittedWholeSoRecordingPastItsEndTakesNoPageFault)
{
    std::vector<std::unique_ptr<LoopTrackRig>> rigs;

    EXPECT_EQ (fewestPageFaults (3, [&rigs] (int)
    {
        return faultsOfATakeOverAnInstalledLoop (*rigs.emplace_back (std::make_unique<LoopTrackRig> (48000.0, 512)));
    }), 0);
}
