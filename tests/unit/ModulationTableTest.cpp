/*
 * Tests ModulationTable built over a LayoutHost's parameters, with a fresh fixture per test so no
 * link carries over. They check that rows follow the parameter order, that a modulated value adds
 * depth times LFO output without clamping, that a row holds one link at a time, and that a link
 * with a non-finite depth is ignored.
 */
#include "tests/support/LayoutHost.h"
#include "processor/ModulationTable.h"

#include <gtest/gtest.h>

namespace
{
struct TableFixture
{
    LayoutHost host;
    // Members are built in declaration order, so host exists before the table reads its
    // parameters.
    ModulationTable table { host.getParameters() };
};
} // namespace

TEST (ModulationTable, RowsFollowTheParameterOrder)
{
    TableFixture f;

    struct Case
    {
        const char* id;
        int row;
    };

    // An unknown id gives -1, and LFO1_RATE takes the row right after MASTER_UNDO.
    for (const auto& c : { Case { "DRY_VOL", 0 }, Case { "MASTER_UNDO", 58 }, Case { "LFO1_RATE", 59 },
                           Case { "TRIG_1", 107 }, Case { "PLAY_MODE_8", 426 }, Case { "NOT_A_PARAMETER", -1 } })
        EXPECT_EQ (f.table.getParameterIndex (c.id), c.row) << c.id;

    EXPECT_EQ (f.table.trackModRows[0][ModulationTable::pitch], f.table.getParameterIndex ("PITCH_1"));
    EXPECT_EQ (f.table.trackModRows[7][ModulationTable::playMode], 426);
    EXPECT_EQ (f.table.masterModRows[ModulationTable::masterPitch], f.table.getParameterIndex ("MASTER_PITCH"));
    EXPECT_EQ (f.table.masterModRows[ModulationTable::dryVol], 0);
}

TEST (ModulationTable, ModulatedValueAddsDepthsAboveTheThreshold)
{
    TableFixture f;
    const float lfos[8] = { 0.0f, 0.0f, -1.0f, 0.5f, 0.0f, 0.0f, 0.0f, 1.0f };
    const auto filterRow = f.table.getParameterIndex ("FILT_1");

    f.table.setModulationLink ("FILT_1", 2, 0.5f);
    // 0.2 + 0.5 × (-1.0) = -0.3, which stays below zero.
    EXPECT_FLOAT_EQ (f.table.getModulatedValue (filterRow, 0.2f, lfos), -0.3f) << "not clamped";

    f.table.setDepth (filterRow, 7, 0.001f);
    // A depth of 0.001 on LFO 7 (output 1.0) would give -0.299; the unchanged -0.3 shows such a
    // depth is skipped.
    EXPECT_FLOAT_EQ (f.table.getModulatedValue (filterRow, 0.2f, lfos), -0.3f) << "0.001 does not count";

    // Rows below zero or past the table return the base value unchanged.
    for (const auto row : { -1, 512 })
        EXPECT_EQ (f.table.getModulatedValue (row, 0.7f, lfos), 0.7f) << "row " << row;
}

TEST (ModulationTable, ALinkReplacesTheOtherDepthsOfItsRow)
{
    TableFixture f;
    const auto row = f.table.getParameterIndex ("PAN_3");

    f.table.setModulationLink ("PAN_3", 2, 0.7f);
    f.table.setModulationLink ("PAN_3", 5, 0.4f);

    for (int lfo = 0; lfo < 8; ++lfo)
        EXPECT_EQ (f.table.getDepth (row, lfo), lfo == 5 ? 0.4f : 0.0f) << "LFO " << lfo;

    // LFO index 8 is past the eight LFOs, yet it still empties the row.
    f.table.setModulationLink ("PAN_3", 8, 0.9f);
    for (int lfo = 0; lfo < 8; ++lfo)
        EXPECT_EQ (f.table.getDepth (row, lfo), 0.0f) << "index 8 empties the row, LFO " << lfo;

    f.table.setModulationLink ("PAN_3", 1, 0.3f);
    f.table.clearModulation ("PAN_3");
    EXPECT_EQ (f.table.getDepth (row, 1), 0.0f);

    // These calls have no expectation; each only has to return.
    f.table.setModulationLink ("NOT_A_PARAMETER", 1, 0.3f);
    f.table.clearModulation ("NOT_A_PARAMETER");
}

TEST (ModulationTable, ALinkWithADepthThatIsNotFiniteChangesNothing)
{
    TableFixture f;
    const auto row = f.table.getParameterIndex ("PITCH_2");
    f.table.setModulationLink ("PITCH_2", 3, 0.25f);

    for (const auto depth : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity() })
    {
        // Each non-finite depth leaves the earlier 0.25 link to LFO 3 in place.
        f.table.setModulationLink ("PITCH_2", 1, depth);

        for (int lfo = 0; lfo < 8; ++lfo)
            EXPECT_EQ (f.table.getDepth (row, lfo), lfo == 3 ? 0.25f : 0.0f) << "depth " << depth << ", LFO " << lfo;
    }
}
