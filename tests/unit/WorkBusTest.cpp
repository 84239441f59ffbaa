#include "engine/WorkBus.h"

#include <gtest/gtest.h>

namespace
{
constexpr int kCapacity = 64;

// Adds value to the first numSamples of both channels, as a track's send does.
void send (WorkBus& bus, int numSamples, float value)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < numSamples; ++i)
            bus.write().getWritePointer (channel)[i] += value;
}

// Every sample of both channels, whatever the block, is `value`.
void expectEverySample (const WorkBus& bus, float value, const char* name)
{
    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < kCapacity; ++i)
            ASSERT_EQ (bus.read().getSample (channel, i), value) << name << ", channel " << channel << ", sample " << i;
}
} // namespace

// Blocks of different lengths, some written and some not: each block that writes finds the bus
// silent, a block in which nothing wrote knows it is silent without a look, and a short block
// after a long one leaves none of the long one's sound behind for a later long one.
TEST (WorkBus, EveryBlockFindsTheBusSilentWhateverEarlierBlocksWrote)
{
    struct Block
    {
        int numSamples;
        bool writes;
    };

    struct Case
    {
        const char* name;
        std::vector<Block> blocks;
    };

    const Case cases[] = {
        { "written every block", { { 16, true }, { 16, true }, { 16, true } } },
        { "a writer after a silent stretch", { { 16, true }, { 16, false }, { 16, false }, { 16, true } } },
        { "a short block after a long one", { { 64, true }, { 8, true }, { 8, false }, { 64, true } } },
        { "a long block after a short one", { { 8, true }, { 64, false }, { 64, true } } },
    };

    for (const auto& c : cases)
    {
        WorkBus bus;
        bus.prepare (2, kCapacity);
        EXPECT_TRUE (bus.isUntouched()) << c.name << ": prepared";

        for (const auto& block : c.blocks)
        {
            bus.startBlock (block.numSamples);
            expectEverySample (bus, 0.0f, c.name);
            EXPECT_TRUE (bus.isUntouched()) << c.name;

            if (block.writes)
            {
                send (bus, block.numSamples, 0.25f);
                send (bus, block.numSamples, 0.5f);
                EXPECT_FALSE (bus.isUntouched()) << c.name;
                EXPECT_FALSE (bus.isSilent (block.numSamples)) << c.name;

                for (int channel = 0; channel < 2; ++channel)
                    EXPECT_EQ (bus.read().getSample (channel, block.numSamples - 1), 0.75f) << c.name << ": what this block sent, alone";
            }
        }
    }
}

// A stage run in place that rested leaves the bus as it knew itself; one that wrote has it
// cleared at the next block.
TEST (WorkBus, AStageInPlaceMarksTheBusOnlyWhenItWrote)
{
    WorkBus bus;
    bus.prepare (2, kCapacity);
    bus.startBlock (32);

    EXPECT_FALSE (bus.update ([] (juce::AudioBuffer<float>&) { return false; }));
    EXPECT_TRUE (bus.isUntouched()) << "a resting stage";

    EXPECT_TRUE (bus.update ([] (juce::AudioBuffer<float>& b) { b.setSample (1, 31, 0.5f); return true; }));
    EXPECT_FALSE (bus.isUntouched()) << "a stage that wrote";

    bus.startBlock (32);
    expectEverySample (bus, 0.0f, "the next block");
}

// Zeros that a writer wrote are silence too, found by a look.
TEST (WorkBus, ZerosWrittenAreSilent)
{
    WorkBus bus;
    bus.prepare (2, kCapacity);
    bus.startBlock (32);
    send (bus, 32, 0.0f);

    EXPECT_FALSE (bus.isUntouched());
    EXPECT_TRUE (bus.isSilent (32));
}
