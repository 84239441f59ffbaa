#pragma once

#include "engine/GrainRead.h"
#include "engine/LoopWindow.h"

#include <array>

// One windowed grain reading the loop.
struct GrainVoice
{
    bool active = false;
    double position = 0.0;  // samples
    double increment = 1.0; // samples per output sample, negative when reversed
    float phase = 0.0f;     // 0..1 through the grain's window
    float phaseIncrement = 0.0f;
    float gainLeft = 1.0f;
    float gainRight = 1.0f;
};

// The raised-cosine window (1 - cos 2 pi phase) / 2 over phase 0..1 at kGrainWindowSegments + 1
// points (GrainPool.cpp), filled before any track exists.
constexpr int kGrainWindowSegments = 1024;
extern const std::array<float, kGrainWindowSegments + 1> grainWindowTable;

// The window at a phase of 0..1, interpolated in the table: a grain pool weighs every sounding
// grain by it at every sample, where a cosine or a division would be the dearest part of a grain.
inline float grainWindow (float phase) noexcept
{
    const auto x = phase * (float) kGrainWindowSegments;
    const auto i = (int) x;
    const auto below = grainWindowTable[(size_t) i];
    return below + (x - (float) i) * (grainWindowTable[(size_t) i + 1] - below);
}

// A fixed pool of grains with a rotating start index. A grain asked for while every voice sounds
// is dropped rather than cutting one short. The sounding voices are kept in a list in the order of
// their index, so that a sample visits only them, and always in the same order.
template <int size>
class GrainPool
{
public:
    static constexpr int kVoices = size;

    using Frame = std::array<float, 2>;

    // Starts a grain on the first free voice from the rotating index; false when none is free.
    bool start (double position, double increment, float phaseIncrement, float gainLeft, float gainRight) noexcept
    {
        for (int k = 0; k < size; ++k)
        {
            const auto index = (nextVoice + k) % size;
            auto& voice = voices[(size_t) index];

            if (! voice.active)
            {
                voice = { true, position, increment, 0.0f, phaseIncrement, gainLeft, gainRight };
                nextVoice = (index + 1) % size;
                addToSounding (index);
                return true;
            }
        }

        return false;
    }

    // One sample of the pool in one pass: the sum over the sounding grains, both channels, of
    // the reader's read with the seam crossfade x the grain window x the voice's gain for the
    // channel (withPan) or 1, and then every grain moves on (as advance). The grains are read two
    // at a time and added one by one in the order of their index.
    template <bool withPan>
    Frame sumAndAdvance (const LoopReader& reader, bool shiftPartner, const LoopWindow& window, bool pingPong, bool hasLoop) noexcept
    {
        Frame total {};

        if (! hasLoop)
        {
            silence();
            return total;
        }

        const auto span = reader.directSpan();
        auto kept = 0;

        for (int k = 0; k < sounding; k += 2)
        {
            const auto firstIndex = soundingVoices[(size_t) k];
            // A lone last grain is read twice and counted once.
            const auto paired = k + 1 < sounding;
            const auto secondIndex = paired ? soundingVoices[(size_t) k + 1] : firstIndex;
            auto& first = voices[(size_t) firstIndex];
            auto& second = voices[(size_t) secondIndex];

            const auto weighted = weigh<withPan> (GrainRead::readPair (reader, span, shiftPartner, first.position, second.position),
                                                  first, second);

            total[0] += weighted[0];
            total[1] += weighted[1];

            if (move (first, window, pingPong))
                soundingVoices[(size_t) kept++] = firstIndex;

            if (! paired)
                break;

            total[0] += weighted[2];
            total[1] += weighted[3];

            if (move (second, window, pingPong))
                soundingVoices[(size_t) kept++] = secondIndex;
        }

        sounding = kept;
        return total;
    }

    // Moves every sounding grain on by one sample: reflecting at the window's edges in PingPong,
    // wrapping into it otherwise. A grain ends when its window is through or the loop is gone.
    void advance (const LoopWindow& window, bool pingPong, bool hasLoop) noexcept
    {
        if (! hasLoop)
        {
            silence();
            return;
        }

        auto kept = 0;

        for (int k = 0; k < sounding; ++k)
        {
            const auto index = soundingVoices[(size_t) k];

            if (move (voices[(size_t) index], window, pingPong))
                soundingVoices[(size_t) kept++] = index;
        }

        sounding = kept;
    }

    void silence() noexcept
    {
        for (int k = 0; k < sounding; ++k)
            voices[(size_t) soundingVoices[(size_t) k]].active = false;

        sounding = 0;
    }

    bool anyActive() const noexcept { return sounding > 0; }

    std::array<GrainVoice, (size_t) size> voices {};
    int nextVoice = 0;

private:
    // The read times the window, then times the gain of each channel (withPan), in the lanes of
    // a read pair: in this order, as a grain has always been weighed.
    template <bool withPan>
    static FloatLanes weigh (FloatLanes read, const GrainVoice& first, const GrainVoice& second) noexcept
    {
        const auto a = grainWindow (first.phase);
        const auto b = grainWindow (second.phase);
        const auto windowed = read * FloatLanes { a, a, b, b };

        if constexpr (withPan)
            return windowed * FloatLanes { first.gainLeft, first.gainRight, second.gainLeft, second.gainRight };
        else
            return windowed;
    }

    // False when the grain has ended.
    static bool move (GrainVoice& voice, const LoopWindow& window, bool pingPong) noexcept
    {
        const auto start = window.start;
        const auto last = window.start + window.length - 1.0;

        voice.position += voice.increment;

        if (pingPong)
        {
            if (voice.increment <= 0.0 && voice.position < start)
            {
                voice.position = start + (start - voice.position);
                voice.increment = -voice.increment;
            }
            else if (voice.increment > 0.0 && voice.position > last)
            {
                voice.position = last - (voice.position - last);
                voice.increment = -voice.increment;
            }
        }
        else if (voice.position < start || voice.position >= start + window.length)
        {
            voice.position = start + wrapPositive (voice.position - start, window.length);
        }

        voice.phase += voice.phaseIncrement;
        voice.active = voice.phase < 1.0f;
        return voice.active;
    }

    void addToSounding (int index) noexcept
    {
        auto k = sounding++;

        for (; k > 0 && soundingVoices[(size_t) k - 1] > index; --k)
            soundingVoices[(size_t) k] = soundingVoices[(size_t) k - 1];

        soundingVoices[(size_t) k] = index;
    }

    std::array<int, (size_t) size> soundingVoices {}; // indices of the active voices, ascending
    int sounding = 0;
};
