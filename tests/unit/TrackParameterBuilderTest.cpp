#include "processor/TrackParameterBuilder.h"

#include <gtest/gtest.h>

#include <array>

namespace
{
// A track's values as plain arrays, every row modulated by the same sum.
struct FakeValues
{
    std::array<float, kParametersPerTrack> trackValues {};
    std::array<float, kNumGlobalSettings> globalValues {};
    float sum = 0.0f;

    float track (TrackParameter parameter) const noexcept { return trackValues[(size_t) parameter]; }
    float global (GlobalSetting setting) const noexcept { return globalValues[(size_t) setting]; }
    float modulated (ModulationTable::TrackModulated, float base) const noexcept { return base + sum; }
    float modulationSum (ModulationTable::TrackModulated) const noexcept { return sum; }

    float& operator[] (TrackParameter parameter) { return trackValues[(size_t) parameter]; }
    float& operator[] (GlobalSetting setting) { return globalValues[(size_t) setting]; }
};

// A track with a window, a divider and a stop of 5 ms: what the live block and the mix-down's
// measure and render make of it.
FakeValues stoppedTrackWithAWindow()
{
    FakeValues values;
    values[TrackParameter::loopStart] = 0.25f;
    values[TrackParameter::loopLength] = 0.5f;
    values[TrackParameter::playOffset] = 0.1f;
    values[TrackParameter::loopGrid] = 2.0f;
    values[TrackParameter::divider] = 3.0f;
    values[TrackParameter::stop] = 1.0f;
    values[TrackParameter::stopTime] = 0.005f;
    values[TrackParameter::pitch] = 1.5f;
    values[GlobalSetting::syncLoop] = 0.0f;
    values[GlobalSetting::syncPitch] = 1.0f;
    return values;
}
} // namespace

// The live block and the mix-down build the record in one place; the context says where they
// differ: the mix-down measures whole loops with the gate open, holds the window to the grid
// and has no MIDI gate, grid or snap.
TEST (TrackParameterBuilder, TheContextChoosesBetweenLiveAndMixDown)
{
    struct Case
    {
        const char* name;
        TrackParameterContext context;
        bool gate, stopped, syncLoop;
        float loopStart;
        int divider;
    };

    TrackParameterContext live;
    TrackParameterContext liveMidiClosed;
    liveMidiClosed.midiGateOpen = false;
    TrackParameterContext measure;
    measure.instantStopCloses = false;
    measure.syncLoopAlways = true;
    measure.wholeLoop = true;
    TrackParameterContext render;
    render.syncLoopAlways = true;

    const Case cases[] = {
        { "live", live, false, false, false, 0.25f, 3 },
        { "live, MIDI gate closed", liveMidiClosed, false, false, false, 0.25f, 3 },
        { "mix-down measure", measure, true, true, true, 0.0f, 0 },
        { "mix-down render", render, false, false, true, 0.25f, 3 },
    };

    for (const auto& c : cases)
    {
        const auto p = buildTrackParameters (stoppedTrackWithAWindow(), c.context);
        EXPECT_EQ (p.gateOpen, c.gate) << c.name;
        EXPECT_EQ (p.stopped, c.stopped) << c.name;
        EXPECT_EQ (p.stopActive, c.stopped) << c.name;
        EXPECT_EQ (p.syncLoop, c.syncLoop) << c.name;
        EXPECT_EQ (p.loopStart, c.loopStart) << c.name;
        EXPECT_EQ (p.divider, c.divider) << c.name;
        EXPECT_EQ (p.pitch, 1.5f) << c.name;
        EXPECT_TRUE (p.syncPitch) << c.name;
    }
}

// A longer stop glides in every context, and only an open MIDI gate lets the track sound.
TEST (TrackParameterBuilder, AGlidingStopKeepsTheGateOpenUnlessMidiClosesIt)
{
    auto values = stoppedTrackWithAWindow();
    values[TrackParameter::stopTime] = 0.5f;

    TrackParameterContext context;
    auto p = buildTrackParameters (values, context);
    EXPECT_TRUE (p.gateOpen);
    EXPECT_TRUE (p.stopped);
    EXPECT_EQ (p.stopTime, 0.5f);

    context.midiGateOpen = false;
    p = buildTrackParameters (values, context);
    EXPECT_FALSE (p.gateOpen);
    EXPECT_FALSE (p.stopped);
}

// Stepped values move by whole steps of the modulation sum; continuous ones are clamped.
TEST (TrackParameterBuilder, ModulationMovesSteppedValuesByWholeStepsAndIsClamped)
{
    auto values = stoppedTrackWithAWindow();
    values.sum = 0.25f;
    const auto p = buildTrackParameters (values, TrackParameterContext {});

    EXPECT_EQ (p.divider, 5) << "3 + 6 x 0.25, rounded half away";
    EXPECT_EQ (p.loopGrid, 3) << "2 + 5 x 0.25 = 3.25";
    EXPECT_EQ (p.loopStart, 0.5f);
    EXPECT_EQ (p.pitch, 1.75f);

    values.sum = 10.0f;
    const auto high = buildTrackParameters (values, TrackParameterContext {});
    EXPECT_EQ (high.pitch, 4.0f);
    EXPECT_EQ (high.loopSize, 1.0f);
    EXPECT_EQ (high.divider, 6);
}
