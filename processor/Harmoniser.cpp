/*
 * Maps semitones to the normalised PITCH_ value and deals one random chord over one random root to
 * the tracks marked for harmonise, shuffled, each taking the next tone with a random octave shift
 * and quantise switched on.
 */
#include "processor/Harmoniser.h"

#include "processor/TovalinderAudioProcessor.h"

#include <cmath>

namespace
{
constexpr double kPitchStart = 0.25;
constexpr double kPitchSpan = 3.75;
} // namespace

float Harmoniser::normalisedPitchFor (int semitones)
{
    const auto ratio = std::pow (2.0, semitones / 12.0);
    const auto proportion = juce::jlimit (0.0, 1.0, (ratio - kPitchStart) / kPitchSpan);
    // The power bends the curve so unison sits at 0.5: ratio 1 gives proportion 0.75 / 3.75 = 0.2,
    // and 0.2 raised to log 0.5 / log 0.2 is 0.5.
    return (float) std::pow (proportion, std::log (0.5) / std::log (0.2));
}

void TovalinderAudioProcessor::harmonizeTracks()
{
    juce::Random random;
    harmonizeTracks (random);
}

void TovalinderAudioProcessor::harmonizeTracks (juce::Random& random)
{
    using namespace Harmoniser;

    const auto& chord = kChordTable[(size_t) random.nextInt (kNumChords)];
    const auto root = random.nextInt (kNumRoots);
    const auto tracksInUse = juce::jlimit (0, kNumTracks, activeTrackCount.load());

    std::vector<int> chosen;

    for (int track = 0; track < tracksInUse; ++track)
        if (trackValue (track, TrackParameter::harm) > 0.5f)
            chosen.push_back (track);

    // When no track is marked, every track in use is harmonised.
    if (chosen.empty())
        for (int track = 0; track < tracksInUse; ++track)
            chosen.push_back (track);

    for (auto i = (int) chosen.size() - 1; i >= 1; --i)
        std::swap (chosen[(size_t) i], chosen[(size_t) random.nextInt (i + 1)]);

    for (size_t i = 0; i < chosen.size(); ++i)
    {
        // More tracks than tones wrap round: the fourth track of a triad takes the root.
        const auto tone = chord.semitones[i % (size_t) chord.size];
        auto octave = 0;

        // Up for draws above 0.8; otherwise a second draw sends it down 10% of the time, so 8%
        // overall.
        if (random.nextFloat() > kOctaveUpAbove)
            octave = kOctave;
        else if (random.nextFloat() < kOctaveDownBelow)
            octave = -kOctave;

        const auto number = chosen[i] + 1;

        if (auto* pitch = apvts.getParameter (trackParameterId ("PITCH_", number)))
            pitch->setValueNotifyingHost (normalisedPitchFor (octave + root - kRootOffset + tone));

        if (auto* quantise = apvts.getParameter (trackParameterId ("PITCH_QUANT_", number)))
            quantise->setValueNotifyingHost (1.0f);
    }
}
