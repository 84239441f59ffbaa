#pragma once

#include "processor/TovalinderAudioProcessor.h"
#include "tests/support/ProcessorDriving.h"

// The sessions the open window is measured in, set up on a processor directly; the real-window
// benchmark restores them into the built bundle from their saved state.
enum class Session
{
    idle,      // a window that was just opened: four empty tracks, nothing linked, silence at the input
    fourLoops, // four loops playing in the four tracks shown, nothing linked, silence at the input
    busy       // eight loops playing, four LFO-linked knobs and a tone at the input
};

inline float inputLevelOf (Session session) { return session == Session::busy ? 0.3f : 0.0f; }

// Loops of different lengths in the tracks the session uses, the session's links, and a few
// blocks so that the loops play; the processor is prepared at 48 kHz.
inline void setUpSession (TovalinderAudioProcessor& processor, Session session)
{
    processor.prepareToPlay (48000.0, 512);

    if (session != Session::idle)
    {
        const auto tracks = session == Session::busy ? kNumTracks : 4;
        processor.activeTrackCount = tracks;

        for (int track = 0; track < tracks; ++track)
            processor.tracks[(size_t) track].installBuffer (toneLoop (48000 + 5000 * track, 0.01f + 0.003f * (float) track));
    }

    if (session == Session::busy)
        for (const auto* id : { "FILT_1", "PAN_2", "PITCH_3", "LOOP_START_4" })
            processor.setModulationLink (id, 1, 0.4f);

    processSilence (processor, 20, 512);
}
