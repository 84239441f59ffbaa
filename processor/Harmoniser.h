#pragma once

#include <array>

// The chord table of harmonise and the pitch it gives a tone. The processor's harmonizeTracks
// (Harmoniser.cpp) deals the tones of a random chord over a random root out to the tracks chosen
// for it.
namespace Harmoniser
{
struct ChordShape
{
    int size;
    std::array<int, 5> semitones; // above the root; the first `size` are used
};

constexpr int kNumChords = 24;

// The root is drawn from 0 to kNumRoots - 1 and lowered by kRootOffset semitones, so it lies
// between 7 below and 11 above unison.
constexpr int kNumRoots = 19;
constexpr int kRootOffset = 7;

constexpr int kOctave = 12;
constexpr float kOctaveUpAbove = 0.8f;
constexpr float kOctaveDownBelow = 0.1f;

constexpr std::array<ChordShape, kNumChords> kChordTable { {
    { 3, { 0, 4, 7 } },        // major triad
    { 3, { 0, 3, 7 } },        // minor triad
    { 3, { 0, 4, 8 } },        // augmented triad
    { 3, { 0, 3, 6 } },        // diminished triad
    { 3, { 0, 2, 7 } },        // suspended second
    { 3, { 0, 5, 7 } },        // suspended fourth
    { 4, { 0, 4, 7, 11 } },    // major seventh
    { 4, { 0, 3, 7, 10 } },    // minor seventh
    { 4, { 0, 4, 7, 10 } },    // dominant seventh
    { 4, { 0, 3, 7, 11 } },    // minor with major seventh
    { 4, { 0, 3, 6, 10 } },    // half-diminished seventh
    { 4, { 0, 3, 6, 9 } },     // diminished seventh
    { 4, { 0, 4, 7, 14 } },    // major with added ninth
    { 4, { 0, 3, 7, 14 } },    // minor with added ninth
    { 5, { 0, 4, 7, 11, 14 } }, // major ninth
    { 5, { 0, 3, 7, 10, 14 } }, // minor ninth
    { 4, { 0, 2, 7, 11 } },    // major seventh, suspended second
    { 3, { 0, 5, 10 } },       // stacked fourths
    { 3, { 0, 7, 14 } },       // stacked fifths
    { 4, { 0, 7, 12, 19 } },   // open fifths over two octaves
    { 4, { 0, 5, 12, 17 } },   // open fourths over two octaves
    { 4, { 0, 2, 4, 7 } },     // major with added second
    { 4, { 0, 1, 5, 7 } },     // semitone cluster under a fourth and fifth
    { 4, { 0, 2, 3, 7 } },     // minor with added second
} };

// The normalised PITCH_ value of a ratio of 2^(semitones / 12) in the pitch range 0.25..4 with
// 1.0 at its centre; ratios above 4 are held at 4.
float normalisedPitchFor (int semitones);
} // namespace Harmoniser
