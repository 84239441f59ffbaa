#pragma once

// One track's parameter values for one block, with LFO modulation applied and clamped by the
// processor.
struct TrackParameters
{
    float pitch = 1.0f;
    bool syncPitch = true;
    bool syncLoop = true;
    bool pitchQuant = true;
    float masterSpeed = 1.0f;
    float filter = 0.5f;
    float resonance = 0.0f;
    bool reverse = false;
    bool stopped = false;
    float stopTime = 0.5f;
    bool stutterOn = false;
    float stutterRate = 0.5f;
    float stutterPosition = 0.0f;
    float stutterSize = 0.1f;
    float stutterSpread = 0.0f;
    bool stopActive = false;
    float flux = 0.0f;
    float aura = 0.0f;
    int sliceDiv = 0;
    float sliceDecay = 1.0f;
    float sliceShift = 0.0f;
    float playFade = 0.005f;
    float recFade = 0.001f;
    float stretch = 1.0f;
    int distType = 0;
    float distAmount = 0.0f;
    int divider = 0;
    float dividerSmooth = 1.0f;
    bool gateOpen = true;
    float loopStart = 0.0f;
    float loopSize = 1.0f;
    float playOffset = 0.0f;
    int loopGrid = 0;
    int playMode = 0;
    bool gridActive = false;
    bool gridStepCrossed = false;
    bool applyAtOnce = false;
    double gridPosition = 0.0;
};

// The nearest of 1/4, 1/2, 1, 2 and 4 to |ratio| on a log scale (ties go to the lower one); 1 for
// a ratio near 0.
double snapRatioToOctave (double ratio);
