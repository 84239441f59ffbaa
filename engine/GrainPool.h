#pragma once

#include "engine/FloatLanes.h"
#include "engine/GrainRead.h"
#include "engine/LoopWindow.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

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

// grainWindow of each lane, for phases in order (the steps of one grain): when the first and the
// last lie in one segment of the table, as the steps of any grain longer than a few segments
// nearly always do, so do all four, and the segment's two points are read once.
[[gnu::always_inline]] inline FloatLanes grainWindows (FloatLanes phases) noexcept
{
    const auto x = phases * (float) kGrainWindowSegments;
    const auto i = __builtin_convertvector (x, LaneMask);
    const auto fractions = x - __builtin_convertvector (i, FloatLanes);

    if (i[0] == i[3])
    {
        const auto below = grainWindowTable[(size_t) i[0]];
        return below + fractions * (grainWindowTable[(size_t) i[0] + 1] - below);
    }

    const auto at = [&i] (int lane, int step) { return grainWindowTable[(size_t) (i[lane] + step)]; };
    const auto below = FloatLanes { at (0, 0), at (1, 0), at (2, 0), at (3, 0) };
    const auto above = FloatLanes { at (0, 1), at (1, 1), at (2, 1), at (3, 1) };
    return below + fractions * (above - below);
}

// What the grains of one block rendered voice by voice read and where they add (see GrainPool).
struct GrainBlockReads
{
    const LoopReader* reader = nullptr;
    const LoopWindow* window = nullptr;
    bool pingPong = false;
    const std::uint8_t* shiftPartner = nullptr; // per sample: the seam's partner takes the "Alt Drop" shift
    const std::uint8_t* heard = nullptr;        // per sample: the pool's sum is mixed; it stays 0 otherwise
    bool heardThroughout = false;               // no 0 in heard (the pool works this out)
    float* sums = nullptr;                      // per sample left then right, zero before the pool adds
    int numSamples = 0;
};

// A fixed pool of grains with a rotating start index. A grain asked for while every voice sounds
// is dropped rather than cutting one short. The sounding voices are kept in a list in the order of
// their index, so that a sample visits only them, and always in the same order.
template <int size>
class GrainPool
{
    static_assert (size <= 64, "a block rendered voice by voice keeps its voices in 64-bit masks");

public:
    static constexpr int kVoices = size;

    using Frame = std::array<float, 2>;

    // Message thread: room for the grains that a block of up to maxBlockSize samples starts, at
    // most one per sample.
    void prepare (int maxBlockSize)
    {
        starts.assign ((size_t) std::max (0, maxBlockSize), GrainStart {});
        startCount = 0;
        rendersByVoice = false;
    }

    // Starts a grain on the first free voice from the rotating index; false when none is free.
    bool start (double position, double increment, float phaseIncrement, float gainLeft, float gainRight) noexcept
    {
        // A block rendered voice by voice has room for one start per sample; a grain beyond it is
        // dropped as one that finds no free voice.
        if (rendersByVoice && startCount >= (int) starts.size())
            return false;

        for (int k = 0; k < size; ++k)
        {
            const auto index = (nextVoice + k) % size;
            auto& voice = voices[(size_t) index];

            if (! voice.active)
            {
                voice = { true, position, increment, 0.0f, phaseIncrement, gainLeft, gainRight };
                nextVoice = (index + 1) % size;
                addToSounding (index);

                if (rendersByVoice)
                {
                    starts[(size_t) startCount++] = { index, sample, voice };
                    startedVoices |= std::uint64_t { 1 } << index;
                }

                return true;
            }
        }

        return false;
    }

    // A block rendered voice by voice: sample by sample, the pool only keeps count of which voice
    // sounds (advancePhases) and notes the grains that start; then renderByVoice reads each voice
    // through the block in turn, one stream of loop samples at a time. It adds and moves exactly
    // as sumAndAdvance does, sample by sample, in the order of the voices' index, so every sum
    // and every voice comes out the same. The loop, the window and the reader must stay as they
    // are through the block.
    void beginBlockByVoice() noexcept
    {
        carriedVoices = 0;

        for (int k = 0; k < sounding; ++k)
        {
            const auto index = soundingVoices[(size_t) k];
            carried[(size_t) index] = voices[(size_t) index];
            carriedVoices |= std::uint64_t { 1 } << index;
        }

        startedVoices = 0;
        startCount = 0;
        sample = 0;
        rendersByVoice = true;
    }

    // One sample of a block rendered voice by voice: each sounding grain's window moves on as in
    // move, so it ends on the same sample.
    void advancePhases() noexcept
    {
        auto kept = 0;

        for (int k = 0; k < sounding; ++k)
        {
            const auto index = soundingVoices[(size_t) k];
            auto& voice = voices[(size_t) index];
            voice.phase += voice.phaseIncrement;
            voice.active = voice.phase < 1.0f;

            if (voice.active)
                soundingVoices[(size_t) kept++] = index;
        }

        sounding = kept;
        ++sample;
    }

    // advancePhases for `samples` samples in a row, with no grain started among them. The phases
    // of eight sounding voices at a time move in two vectors, each lane adding its increment while
    // its phase is below 1: what advancePhases does to a voice sample by sample, so every voice
    // ends on the same sample.
    void advancePhases (int samples) noexcept
    {
        if (samples <= 0)
            return;

        constexpr int kGroup = 8;
        const auto one = lanes::splat (1.0f);

        for (int first = 0; first < sounding; first += kGroup)
        {
            const auto count = std::min (kGroup, sounding - first);
            std::array<float, kGroup> phases, increments;
            phases.fill (1.0f);
            increments.fill (0.0f);

            for (int k = 0; k < count; ++k)
            {
                const auto& voice = voices[(size_t) soundingVoices[(size_t) (first + k)]];
                phases[(size_t) k] = voice.phase;
                increments[(size_t) k] = voice.phaseIncrement;
            }

            auto low = lanes::load (phases.data()), high = lanes::load (phases.data() + 4);
            const auto lowIncrements = lanes::load (increments.data()), highIncrements = lanes::load (increments.data() + 4);

            for (int i = 0; i < samples; ++i)
            {
                low = lanes::select (low < one, low + lowIncrements, low);
                high = lanes::select (high < one, high + highIncrements, high);
            }

            lanes::store (phases.data(), low);
            lanes::store (phases.data() + 4, high);

            for (int k = 0; k < count; ++k)
            {
                auto& voice = voices[(size_t) soundingVoices[(size_t) (first + k)]];
                voice.phase = phases[(size_t) k];
                voice.active = voice.phase < 1.0f;
            }
        }

        auto kept = 0;

        for (int k = 0; k < sounding; ++k)
            if (const auto index = soundingVoices[(size_t) k]; voices[(size_t) index].active)
                soundingVoices[(size_t) kept++] = index;

        sounding = kept;
        sample += samples;
    }

    // After every sample of the block has advanced its phases: each voice, in the order of its
    // index, adds its weighted reads into the sums of the samples where it sounded (withPan as in
    // sumAndAdvance), and is left where the block leaves it.
    template <bool withPan>
    void renderByVoice (GrainBlockReads reads) noexcept
    {
        rendersByVoice = false;
        reads.heardThroughout = reads.numSamples > 0 && std::memchr (reads.heard, 0, (size_t) reads.numSamples) == nullptr;

        for (auto pending = carriedVoices | startedVoices; pending != 0; pending &= pending - 1)
        {
            const auto index = __builtin_ctzll (pending);
            const auto bit = std::uint64_t { 1 } << index;

            if ((carriedVoices & bit) != 0)
                voices[(size_t) index] = renderLife<withPan> (carried[(size_t) index], 0, reads);

            for (int k = 0; k < startCount && (startedVoices & bit) != 0; ++k)
                if (starts[(size_t) k].index == index)
                    voices[(size_t) index] = renderLife<withPan> (starts[(size_t) k].voice, starts[(size_t) k].sample, reads);
        }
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
    struct GrainStart
    {
        int index = 0;
        int sample = 0;
        GrainVoice voice;
    };

    // One voice from the sample it sounds at through the sample its window ends at or the block's
    // last; returns the voice as it stands after that sample. Where the next four samples read
    // straight from the loop without a turn at the window's edge or the window's end, they are
    // read as one run; elsewhere two samples share one pair read.
    template <bool withPan>
    static GrainVoice renderLife (GrainVoice voice, int first, const GrainBlockReads& reads) noexcept
    {
        const auto& window = *reads.window;
        const auto pingPong = reads.pingPong;
        const auto span = reads.reader->directSpan();
        const auto runs = RunBounds::of (span, window, pingPong);

        for (auto i = first; i < reads.numSamples;)
        {
            const auto bounds = runs.lowAndHigh (voice.increment);
            i = reads.heardThroughout ? addRuns<withPan, true> (voice, bounds, i, span, reads)
                                      : addRuns<withPan, false> (voice, bounds, i, span, reads);

            if (i >= reads.numSamples)
                return voice;

            if (reads.numSamples - i >= 4 && addFour<withPan> (voice, bounds, i, span, reads))
            {
                i += 4;

                if (! move (voice, window, pingPong) || i >= reads.numSamples)
                    return voice;

                continue;
            }

            const auto here = voice;

            if (! move (voice, window, pingPong) || i + 1 >= reads.numSamples)
            {
                addOne<withPan> (here, i, span, reads);
                return voice;
            }

            addTwo<withPan> (here, voice, i, span, reads);
            i += 2;

            if (! move (voice, window, pingPong) || i >= reads.numSamples)
                return voice;
        }

        return voice;
    }

    // The positions a voice may hold through a run of four samples: read straight from the loop
    // and, after each of the run's moves, left where move leaves them (no wrap, no turn). Outside
    // PingPong a move wraps below the window's start or from its end on; in PingPong a voice
    // moving down turns below the start and one moving up above the window's last sample.
    struct RunBounds
    {
        double low = 0.0, high = 0.0;         // [low, high) outside PingPong, and moving down in it
        double lowUp = 0.0, highUp = 0.0;     // moving up in PingPong

        static RunBounds of (const LoopReader::DirectSpan& span, const LoopWindow& window, bool pingPong) noexcept
        {
            const auto start = window.start;
            const auto end = window.start + window.length;
            const auto last = window.start + window.length - 1.0;
            const auto low = std::max (span.low, start);

            if (! pingPong)
                return { low, std::min (span.high, end), low, std::min (span.high, end) };

            return { low, span.high, span.low, std::min (span.high, std::nextafter (last, std::numeric_limits<double>::infinity())) };
        }

        std::array<double, 2> lowAndHigh (double increment) const noexcept
        {
            return increment > 0.0 ? std::array<double, 2> { lowUp, highUp } : std::array<double, 2> { low, high };
        }
    };

    // The runs of four samples from i on after each of which the voice still sounds and reads
    // straight from the loop without a turn or a wrap: what addFour and the move after it do, with
    // the voice's place kept in locals and checked once a run. Repeated steps of one increment
    // never turn back, so a run whose next step lies in bounds lies in them too, and the window's
    // phases stay below its next one. Returns the first sample left to the general way.
    template <bool withPan, bool heardThroughout>
    static int addRuns (GrainVoice& voice, std::array<double, 2> bounds, int i, LoopReader::DirectSpan span,
                        const GrainBlockReads& reads) noexcept
    {
        const auto low = bounds[0], high = bounds[1];
        const auto increment = voice.increment;
        const auto phaseIncrement = voice.phaseIncrement;
        const auto gains = gainsOf (voice);
        const auto numSamples = reads.numSamples;
        const auto* const heard = reads.heard;
        auto* const sums = reads.sums;
        auto p0 = voice.position;
        auto f0 = voice.phase;

        if (! (p0 >= low && p0 < high))
            return i;

        for (; numSamples - i >= 4; i += 4)
        {
            const auto p1 = p0 + increment;
            const auto p2 = p1 + increment;
            const auto p3 = p2 + increment;
            const auto p4 = p3 + increment;
            const auto f1 = f0 + phaseIncrement;
            const auto f2 = f1 + phaseIncrement;
            const auto f3 = f2 + phaseIncrement;
            const auto f4 = f3 + phaseIncrement;

            if (! (p4 >= low && p4 < high && f4 < 1.0f))
                break;

            addRun<withPan, heardThroughout> (gains, { p0, p1, p2, p3 }, FloatLanes { f0, f1, f2, f3 }, i, span, heard, sums);
            p0 = p4;
            f0 = f4;
        }

        voice.position = p0;
        voice.phase = f0;
        return i;
    }

    // Four samples from i on, when the voice stays in bounds and its window goes on through them:
    // the same moves, reads, weights and sums as four single samples. False, with nothing done,
    // otherwise.
    template <bool withPan>
    static bool addFour (GrainVoice& voice, std::array<double, 2> bounds, int i, const LoopReader::DirectSpan& span,
                         const GrainBlockReads& reads) noexcept
    {
        const auto p0 = voice.position;
        const auto p1 = p0 + voice.increment;
        const auto p2 = p1 + voice.increment;
        const auto p3 = p2 + voice.increment;
        const auto f0 = voice.phase;
        const auto f1 = f0 + voice.phaseIncrement;
        const auto f2 = f1 + voice.phaseIncrement;
        const auto f3 = f2 + voice.phaseIncrement;

        // Repeated steps of one increment never turn back, so the run lies between its ends, and
        // the window's phases between a sounding voice's (below 1) and the last.
        const auto inBounds = [&bounds] (double p) { return p >= bounds[0] && p < bounds[1]; };

        if (! (inBounds (p0) && inBounds (p3) && f3 < 1.0f))
            return false;

        addRun<withPan, false> (gainsOf (voice), { p0, p1, p2, p3 }, FloatLanes { f0, f1, f2, f3 }, i, span, reads.heard, reads.sums);
        voice.position = p3;
        voice.phase = f3;
        return true;
    }

    // A voice's gain for the left channel in every lane of the first vector, for the right in
    // every lane of the second.
    using Gains = std::array<FloatLanes, 2>;

    static Gains gainsOf (const GrainVoice& voice) noexcept
    {
        return { lanes::splat (voice.gainLeft), lanes::splat (voice.gainRight) };
    }

    // The reads of a run of four samples from i on, at positions in the span and phases of the
    // window, added where the pool's sum is heard (everywhere when heardThroughout).
    template <bool withPan, bool heardThroughout>
    [[gnu::always_inline]] static void addRun (Gains gains, std::array<double, 4> positions, FloatLanes phases, int i,
                                               const LoopReader::DirectSpan& span, const std::uint8_t* heardSamples,
                                               float* sums) noexcept
    {
        std::uint32_t heard = 0x01010101u;

        if constexpr (! heardThroughout)
            std::memcpy (&heard, heardSamples + i, sizeof (heard));

        // A byte per sample, 0 where the sum is not heard: a run heard nowhere adds nothing, one
        // with no 0 byte adds as a whole.
        if (heard == 0)
            return;

        const auto [first, second] = readFour<withPan> (gains, grainWindows (phases), positions, span);
        auto* sum = sums + 2 * i;

        if (((heard - 0x01010101u) & ~heard & 0x80808080u) == 0)
        {
            lanes::store (sum, lanes::load (sum) + first);
            lanes::store (sum + 4, lanes::load (sum + 4) + second);
            return;
        }

        const float weighted[8] = { first[0], first[1], first[2], first[3], second[0], second[1], second[2], second[3] };

        for (int k = 0; k < 4; ++k)
        {
            if (heardSamples[i + k])
            {
                sum[2 * k] += weighted[2 * k];
                sum[2 * k + 1] += weighted[2 * k + 1];
            }
        }
    }

    // The weighted reads of four positions in the span, as two pairs of samples (left, right,
    // left, right). Positions whose samples follow one another up or down the loop share their
    // loads; others are read a pair at a time.
    template <bool withPan>
    [[gnu::always_inline]] static std::array<FloatLanes, 2> readFour (Gains gains, FloatLanes windows, std::array<double, 4> positions,
                                                                      const LoopReader::DirectSpan& span) noexcept
    {
        // Two positions to a vector: a position in the span lies below the loop's length, an int,
        // so its truncation to 32 bits is the one to 64 bits, and so is its fraction.
        using DoublePair = double __attribute__ ((vector_size (16)));
        using IndexPair = std::int32_t __attribute__ ((vector_size (8)));
        using FloatPair = float __attribute__ ((vector_size (8)));

        const auto firstTwo = DoublePair { positions[0], positions[1] };
        const auto lastTwo = DoublePair { positions[2], positions[3] };
        const auto firstIndices = __builtin_convertvector (firstTwo, IndexPair);
        const auto lastIndices = __builtin_convertvector (lastTwo, IndexPair);
        const auto index = __builtin_shufflevector (firstIndices, lastIndices, 0, 1, 2, 3);
        const auto fractions = __builtin_shufflevector (
            __builtin_convertvector (firstTwo - __builtin_convertvector (firstIndices, DoublePair), FloatPair),
            __builtin_convertvector (lastTwo - __builtin_convertvector (lastIndices, DoublePair), FloatPair), 0, 1, 2, 3);

        const auto steps = index - __builtin_shufflevector (index, index, 0, 0, 0, 0);
        const auto up = lanes::allTrue (steps == LaneMask { 0, 1, 2, 3 });

        if (up || lanes::allTrue (steps == LaneMask { 0, -1, -2, -3 }))
        {
            // Down the loop, the lanes hold the samples last to first.
            const auto inLanes = up ? fractions : __builtin_shufflevector (fractions, fractions, 3, 2, 1, 0);
            const auto weights = up ? windows : __builtin_shufflevector (windows, windows, 3, 2, 1, 0);
            auto [left, right] = GrainRead::readFourInARow (span, up ? index[0] : index[3], inLanes);
            left *= weights;
            right *= weights;

            if constexpr (withPan)
            {
                left *= gains[0];
                right *= gains[1];
            }

            if (up)
                return { __builtin_shufflevector (left, right, 0, 4, 1, 5), __builtin_shufflevector (left, right, 2, 6, 3, 7) };

            return { __builtin_shufflevector (left, right, 3, 7, 2, 6), __builtin_shufflevector (left, right, 1, 5, 0, 4) };
        }

        auto first = GrainRead::readPairAt (span, index[0], index[1], __builtin_shufflevector (fractions, fractions, 0, 0, 1, 1))
                   * __builtin_shufflevector (windows, windows, 0, 0, 1, 1);
        auto second = GrainRead::readPairAt (span, index[2], index[3], __builtin_shufflevector (fractions, fractions, 2, 2, 3, 3))
                    * __builtin_shufflevector (windows, windows, 2, 2, 3, 3);

        if constexpr (withPan)
        {
            const auto channelGains = __builtin_shufflevector (gains[0], gains[1], 0, 4, 0, 4);
            first *= channelGains;
            second *= channelGains;
        }

        return { first, second };
    }

    template <bool withPan>
    static void addOne (const GrainVoice& voice, int i, const LoopReader::DirectSpan& span, const GrainBlockReads& reads) noexcept
    {
        if (! reads.heard[i])
            return;

        const auto read = GrainRead::readPair (*reads.reader, span, reads.shiftPartner[i] != 0, voice.position, voice.position);
        const auto weighted = weigh<withPan> (read, voice, voice);
        auto* sum = reads.sums + 2 * i;
        sum[0] += weighted[0];
        sum[1] += weighted[1];
    }

    // The voice at sample i (here) and at i + 1 (next).
    template <bool withPan>
    static void addTwo (const GrainVoice& here, const GrainVoice& next, int i, const LoopReader::DirectSpan& span,
                        const GrainBlockReads& reads) noexcept
    {
        const auto heardHere = reads.heard[i] != 0;
        const auto heardNext = reads.heard[i + 1] != 0;

        if (! (heardHere || heardNext))
            return;

        FloatLanes read;

        if (span.contains (here.position) && span.contains (next.position))
        {
            read = GrainRead::readPairDirect (span, here.position, next.position);
        }
        else
        {
            const auto a = reads.reader->readWithSeam (here.position, reads.shiftPartner[i] != 0);
            const auto b = reads.reader->readWithSeam (next.position, reads.shiftPartner[i + 1] != 0);
            read = FloatLanes { a[0], a[1], b[0], b[1] };
        }

        const auto weighted = weigh<withPan> (read, here, next);
        auto* sum = reads.sums + 2 * i;

        if (heardHere && heardNext)
        {
            lanes::store (sum, lanes::load (sum) + weighted);
        }
        else if (heardHere)
        {
            sum[0] += weighted[0];
            sum[1] += weighted[1];
        }
        else
        {
            sum[2] += weighted[2];
            sum[3] += weighted[3];
        }
    }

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
    [[gnu::always_inline]] static bool move (GrainVoice& voice, const LoopWindow& window, bool pingPong) noexcept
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

    // A block rendered voice by voice: the voices that sounded as it began (the others' places are
    // stale), the grains it started in the order of their samples, and the sample that
    // advancePhases has reached.
    std::array<GrainVoice, (size_t) size> carried {};
    std::uint64_t carriedVoices = 0; // a bit for each voice index that sounded as the block began
    std::uint64_t startedVoices = 0; // and for each that a grain started on in it
    std::vector<GrainStart> starts;
    int startCount = 0;
    int sample = 0;
    bool rendersByVoice = false;
};
