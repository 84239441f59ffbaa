#pragma once

// Where the host's transport stands at the start of a block, as the sync grid reads it.
struct HostPosition
{
    bool playing = false;
    double ppq = 0.0;    // quarter notes; 0 when the host gives none
    int beatsPerBar = 4; // the time signature's numerator

    // The position numSamples later, as a running transport moves on at a steady tempo.
    HostPosition advancedBy (int numSamples, double sampleRate, double bpm) const noexcept;
};

// One block's step of the sync grid, handed to every track and to the requests that wait for it.
struct GridStep
{
    bool active = false;  // SYNC on and a sync mode above "Free"
    bool crossed = false; // a step began since the previous block, or the host jumped back
    double position = 0.0; // quarter notes: where the crossed step began; 0 when none crossed
    double length = 0.0;   // quarter notes per step; 0 while no step is measured
};

// The length of one grid step in quarter notes for a sync mode above 1: modes 2 and 3 count
// beats, whatever the host's bar.
double gridStepLength (int syncMode, int beatsPerBar) noexcept;

// lastPpq is the position of the previous block, -1 before the first.
GridStep measureGridStep (bool sync, int syncMode, const HostPosition& host, double lastPpq) noexcept;
