#include "processor/TovalinderAudioProcessor.h"

// The input history and the retro grab: every block keeps what the tracks could record, and a
// grab asked for turns its last bars into the selected track's loop.

namespace
{
// Seconds in a bar at 1 beat per minute: a grab's bar is always four beats, whatever the host's
// time signature.
constexpr double kBarSecondsAtOneBpm = 240.0;
// A grab longer than any history or loop, asked for with an absurd number of bars, still counts
// its samples in an int.
constexpr double kMaxGrabSamples = 1 << 30;
// The longest grab a button asks for.
constexpr double kLongestButtonGrabBars = 4.0;
} // namespace

int TovalinderAudioProcessor::retroGrabRoom() const noexcept
{
    return (int) std::min ((double) retroHistory.size(), kBarSecondsAtOneBpm / getHostBpm() * preparedSampleRate * kLongestButtonGrabBars);
}

double TovalinderAudioProcessor::getInputHistorySeconds() const noexcept
{
    const auto rate = preparedSampleRate < 1.0 ? 44100.0 : preparedSampleRate;
    return InputLevelHistory::kPoints * InputLevelHistory::kSamplesPerPoint / rate;
}

void TovalinderAudioProcessor::keepInputHistory (int numSamples)
{
    inputLevels.add (recordSource.getReadPointer (0), numSamples);
    retroHistory.write (recordSource, numSamples);
    takeRetroGrab();
}

void TovalinderAudioProcessor::takeRetroGrab()
{
    if (grabbingTrack >= 0 && ! tracks[(size_t) grabbingTrack].isTakingHistory())
        grabbingTrack = -1;

    // A request waits while the last grab still reads the frozen history, or the history is not
    // whole again yet: at most a quarter of a second after a grab of a minute.
    if (retroGrabBars.load() <= 0.0f || grabbingTrack >= 0 || ! retroHistory.canFreeze())
        return;

    const auto bars = (double) retroGrabBars.exchange (0.0f);

    if (! (bars > 0.0))
        return;

    const auto count = (int) std::min (kMaxGrabSamples, kBarSecondsAtOneBpm / getHostBpm() * preparedSampleRate * bars);

    auto target = selectedTrack.load();
    if (target < 0 || target >= kNumTracks)
        target = 0;

    // The grabbed track is made visible. The count only ever rises here: "+ TRACK" on the message
    // thread may raise it at the same moment, and neither may undo the other.
    auto visibleTracks = activeTrackCount.load();
    while (visibleTracks <= target && ! activeTrackCount.compare_exchange_weak (visibleTracks, target + 1))
    {
    }

    retroHistory.freeze();
    auto& track = tracks[(size_t) target];
    // The fades of this block's REC_FADE, also on a track that was not in use until now.
    track.recFadeSeconds = globalValue (GlobalSetting::recFade);
    const auto state = track.getState();

    if (state == LoopTrack::playing || state == LoopTrack::overdubbing)
        track.mixFromHistory (retroHistory.frozen(), retroHistory.frozenWriteIndex(), count);
    else
        track.grabFromHistory (retroHistory.frozen(), retroHistory.frozenWriteIndex(), count);

    grabbingTrack = target;
}
