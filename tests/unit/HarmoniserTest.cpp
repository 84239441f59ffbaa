/*
 * Tests the harmoniser in two parts: the normalised parameter value that a pitch in semitones maps
 * to, and harmonizeTracks, which is expected to draw a chord and a root from a generator and deal
 * the chord's tones to the chosen tracks as quantised pitches. expectedSemitones repeats those
 * draws in the same order from the same seed, so each run can predict every track's pitch. The
 * tests set and read the parameters through a RandomiserFixture.
 */
#include "tests/unit/RandomiserFixture.h"
#include "processor/Harmoniser.h"

#include <cmath>
#include <map>
#include <set>

namespace
{
// The chord shapes in the order the draw picks them, as semitones above the root.
const std::vector<std::vector<int>> kChords {
    { 0, 4, 7 }, { 0, 3, 7 }, { 0, 4, 8 }, { 0, 3, 6 }, { 0, 2, 7 }, { 0, 5, 7 },
    { 0, 4, 7, 11 }, { 0, 3, 7, 10 }, { 0, 4, 7, 10 }, { 0, 3, 7, 11 }, { 0, 3, 6, 10 }, { 0, 3, 6, 9 },
    { 0, 4, 7, 14 }, { 0, 3, 7, 14 }, { 0, 4, 7, 11, 14 }, { 0, 3, 7, 10, 14 }, { 0, 2, 7, 11 }, { 0, 5, 10 },
    { 0, 7, 14 }, { 0, 7, 12, 19 }, { 0, 5, 12, 17 }, { 0, 2, 4, 7 }, { 0, 1, 5, 7 }, { 0, 2, 3, 7 },
};

// The pitch ratio of a tone, held at 4; the parameter keeps it to its steps of 0.01.
float ratioFor (int semitones) { return std::min (4.0f, std::pow (2.0f, (float) semitones / 12.0f)); }

// Semitones per chosen track, dealt from `seed`; `chord` is set to the chord drawn.
std::map<int, int> expectedSemitones (juce::int64 seed, std::vector<int> chosen, int& chord)
{
    // The draws must follow the processor's order: the chord index from 0 to 23 first, then the
    // root from 0 to 18. Any change of order or range on either side shifts every later draw.
    juce::Random random (seed);
    chord = random.nextInt (24);
    const auto root = random.nextInt (19);

    // Shuffles the chosen tracks from the last index down, with one draw per swap, so the track
    // that gets each chord tone depends on the seed just as it does in the processor. With one
    // chosen track no draw is made.
    for (auto i = (int) chosen.size() - 1; i >= 1; --i)
        std::swap (chosen[(size_t) i], chosen[(size_t) random.nextInt (i + 1)]);

    std::map<int, int> semitones;
    const auto& tones = kChords[(size_t) chord];

    for (size_t i = 0; i < chosen.size(); ++i)
    {
        auto octave = 0;

        // The second draw happens only when the first does not raise the octave, so each track
        // takes one or two draws. The predictions stay in step only if this branching matches.
        if (random.nextFloat() > 0.8f)
            octave = 12;
        else if (random.nextFloat() < 0.1f)
            octave = -12;

        // Root minus 7 spans -7 to 11 semitones. For example, root 3 and chord 1 (0, 3, 7) give
        // the third chosen track, with no octave, -4 + 7 = 3 semitones. Tones wrap by index, so
        // the sixth track of a triad gets the fifth again.
        semitones[chosen[i]] = octave + root - 7 + tones[i % tones.size()];
    }

    return semitones;
}
} // namespace

TEST (Harmonise, NormalisedPitchOfATone)
{
    struct Case
    {
        int semitones;
        float normalised;
    };

    // The same mapping that the other expected values assume: the ratio 2^(-19/12), less 0.25,
    // over 3.75, raised to 0.430677. At 0 semitones this gives (0.75 / 3.75)^0.430677, which is
    // about 0.5.
    const auto lowest = std::pow ((std::pow (2.0f, -19.0f / 12.0f) - 0.25f) / 3.75f, 0.430677f);

    // 24 semitones is a ratio of 4 and 31 lies above it, so both are expected at 1.
    for (const auto& c : { Case { 0, 0.5f }, Case { 12, 0.7202f }, Case { -12, 0.3115f }, Case { 7, 0.6227f },
                           Case { 24, 1.0f }, Case { 31, 1.0f }, Case { -19, lowest } })
        EXPECT_NEAR (Harmoniser::normalisedPitchFor (c.semitones), c.normalised, 1.0e-4f) << c.semitones;
}

// The chord, the root, the deal and each track's octave come from one generator in that order.
// Every chord of the table turns up over the seeds.
TEST (Harmonise, DealsTheTonesOfTheChordFromASeed)
{
    struct Case
    {
        const char* name;
        int tracksInUse;
        std::vector<int> selected; // HARM_ on, track indices
        std::vector<int> chosen;
    };

    const Case cases[] = {
        { "four in use, none selected", 4, {}, { 0, 1, 2, 3 } },
        { "eight in use, none selected", 8, {}, { 0, 1, 2, 3, 4, 5, 6, 7 } },
        { "tracks 2 and 5 of six", 6, { 1, 4 }, { 1, 4 } },
        { "six selected: tones wrap", 8, { 0, 1, 2, 3, 4, 5 }, { 0, 1, 2, 3, 4, 5 } },
        { "selected beyond the tracks in use", 3, { 1, 6 }, { 1 } },
    };

    std::set<int> chordsSeen;
    juce::Random seeds (1618);

    for (const auto& c : cases)
    {
        RandomiserFixture f;
        f.processor.activeTrackCount = c.tracksInUse;

        for (int run = 0; run < 40; ++run)
        {
            // Each run takes a fresh seed, and both the prediction and the processor's generator
            // start from it.
            const auto seed = seeds.nextInt64();

            // Every track is reset to an unquantised 1.37 first, so a track left out of the deal
            // shows up as unchanged.
            for (int track = 1; track <= 8; ++track)
            {
                f.set (trackParameterId ("PITCH_QUANT_", track), 0.0f);
                f.setReal (trackParameterId ("PITCH_", track), 1.37f);
            }

            for (const auto track : c.selected)
                f.set (trackParameterId ("HARM_", track + 1), 1.0f);

            auto chord = -1;
            const auto semitones = expectedSemitones (seed, c.chosen, chord);
            chordsSeen.insert (chord);

            juce::Random random (seed);
            f.processor.harmonizeTracks (random);

            for (int track = 0; track < 8; ++track)
            {
                const auto pitch = trackParameterId ("PITCH_", track + 1);
                const auto quantise = trackParameterId ("PITCH_QUANT_", track + 1);
                const auto dealt = semitones.find (track);

                if (dealt == semitones.end())
                {
                    EXPECT_NEAR (f.real (pitch), 1.37f, 1.0e-5f) << c.name << ", seed " << seed << ": " << pitch << " is not chosen";
                    EXPECT_EQ (f.normalised (quantise), 0.0f) << c.name << ", seed " << seed;
                }
                else
                {
                    EXPECT_NEAR (f.real (pitch), ratioFor (dealt->second), 0.005f + 1.0e-5f)
                        << c.name << ", seed " << seed << ": " << pitch << " at " << dealt->second << " semitones";
                    EXPECT_EQ (f.normalised (quantise), 1.0f) << c.name << ", seed " << seed;
                }
            }
        }
    }

    // Five cases of 40 runs make 200 seeds, and every one of the 24 chord indices must be drawn at
    // least once.
    EXPECT_EQ (chordsSeen.size(), kChords.size());
}

TEST (Harmonise, IgnoresLocksAndChangesNothingWithoutATrackInUse)
{
    RandomiserFixture f;
    f.processor.setLockForAllTracks ("PITCH_", true);
    // With no track in use nothing is dealt, and the whole parameter state, compared value by
    // value, stays as it was.
    f.processor.activeTrackCount = 0;
    const auto before = f.allValues();

    f.processor.harmonizeTracks();
    EXPECT_EQ (f.allValues(), before) << "no track in use";

    f.processor.activeTrackCount = 1;
    f.set ("PITCH_QUANT_1", 0.0f);
    f.setReal ("PITCH_1", 3.91f); // no chord tone comes out at 3.91

    f.processor.harmonizeTracks();
    EXPECT_NE (f.real ("PITCH_1"), 3.91f) << "harmonise does not respect locks";
    EXPECT_EQ (f.normalised ("PITCH_QUANT_1"), 1.0f);
}
