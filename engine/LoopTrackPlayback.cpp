// Playback of the loop window: the window, the reads with their seam and jump crossfades, the
// declick and retrigger, and the head's movement in the four play modes.

#include "engine/LoopTrackBlock.h"
#include "engine/Interpolation.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
template <typename Bits, typename Value>
Bits bitsOf (Value x) noexcept
{
    static_assert (sizeof (Bits) == sizeof (Value));
    Bits bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}
} // namespace

LoopWindow LoopTrack::windowFor (int length) const
{
    return computeLoopWindow (length, window, bpm, sampleRate);
}

LoopWindow LoopTrack::getLoopWindow() const
{
    return windowFor (loopLength.load());
}

LoopWindow LoopTrack::getShownLoopWindow() const
{
    const auto shown = getShownSettings();
    return computeLoopWindow (loopLength.load(), shown.window, shown.bpm, sampleRate);
}

// What the window is made of stands still for most blocks, and it is asked for twice in each:
// it is worked out again only when one of its inputs differs. They are compared by their bits, so
// that a zero of the other sign, which the window would keep, counts as a change.
void LoopTrack::takeBlockWindow (BlockState& block)
{
    const auto taken = blockWindowCache.get ([this] (int length, auto...)
    {
        const auto loopWindow = windowFor (length);
        return BlockWindow { loopWindow, wrapPositive (loopWindow.offset, loopWindow.length) };
    }, loopLength.load(), bitsOf<std::uint32_t> (window.startFraction), bitsOf<std::uint32_t> (window.lengthFraction),
       bitsOf<std::uint32_t> (window.offsetFraction), window.grid, bitsOf<std::uint64_t> (bpm), bitsOf<std::uint64_t> (sampleRate));

    block.window = taken.window;
    block.offset = taken.offset;
}

float LoopTrack::readCubic (int channel, double position, const juce::AudioBuffer<float>& source) const
{
    const auto length = std::min (loopLength.load(), source.getNumSamples());

    if (length < 1)
        return 0.0f;

    const auto* data = source.getReadPointer (channel);
    const auto base = std::floor (position);
    const auto t = (float) (position - base);
    const auto i = (juce::int64) base;
    float p0, p1, p2, p3;

    // Samples that the closing of the loop has not made final yet are read as they will be.
    const auto closingPending = closing.isPending();
    const auto firstDirect = closingPending ? closing.firstFinal() : 0;
    const auto endDirect = closingPending ? closing.endFinal() : length;

    // Away from the loop's ends the four samples need no wrapping; this is nearly every read.
    if (i - 1 >= firstDirect && i + 2 < endDirect)
    {
        const auto* p = data + i - 1;
        p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
    }
    else
    {
        const auto at = [this, data, length, closingPending] (juce::int64 index)
        {
            auto wrapped = index % length;
            wrapped = wrapped < 0 ? wrapped + length : wrapped;
            return closingPending ? closing.finalSample (data, (int) wrapped) : data[wrapped];
        };

        p0 = at (i - 1), p1 = at (i), p2 = at (i + 1), p3 = at (i + 2);
    }

    return catmullRom (p0, p1, p2, p3, t);
}

// The reads of this block take the loop and the window once: the closing may be pending, the
// loop may have just been closed, and the window and its seam only change between blocks.
void LoopTrack::prepareReads (BlockState& block) const
{
    const auto& audio = block.buffer->buffer;
    const auto length = std::min (loopLength.load(), audio.getNumSamples());
    block.reader.setLoop (audio.getReadPointer (0), audio.getReadPointer (1), length, closing.isPending() ? &closing : nullptr);
    block.reader.setWindow (block.window, playMode != pingPong, reversed, block.offset);
}

LoopReader::Frame LoopTrack::readPlain (double position, const BlockState& block, bool withJumpFade) const
{
    auto value = block.reader.readWithSeam (position, shiftsSeamPartner());

    if (withJumpFade && (jumpFade.isRunning() || jumpFade.olderIsRunning()))
    {
        const auto p = jumpFade.progress;
        const auto fadeOut = (float) std::cos (p * kHalfPi);
        const auto fadeIn = (float) std::sin (p * kHalfPi);
        const auto old = block.reader.readCubic (jumpFade.position);

        for (size_t channel = 0; channel < 2; ++channel)
            value[channel] = fadeOut * old[channel] + fadeIn * value[channel];

        if (jumpFade.olderIsRunning())
        {
            const auto olderFadeOut = (float) std::cos (jumpFade.olderProgress * kHalfPi);
            const auto older = block.reader.readCubic (jumpFade.olderPosition);

            for (size_t channel = 0; channel < 2; ++channel)
                value[channel] += olderFadeOut * older[channel] * 0.5f;
        }
    }

    return value;
}

void LoopTrack::startJumpFade (const BlockState& block, double from, double lengthSamples)
{
    jumpFade.start (from, block.signedIncrement (reversed), lengthSamples);
}

void LoopTrack::takeJumpRequest (BlockState& block, double hostPosition)
{
    // Looked at before it is taken: an exchange in every block would be a locked instruction
    // per track and block, for a request that is seldom there.
    if (requestedPlayhead.load (std::memory_order_relaxed) < 0.0)
        return;

    const auto requested = requestedPlayhead.exchange (-1.0);

    if (requested < 0.0)
        return;

    // A target outside the window is brought into it here, so that one crossfade carries the
    // jump instead of a second one starting at the wrap.
    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto target = requested >= start && requested < start + length ? requested : start + wrapPositive (requested - start, length);

    startJumpFade (block, block.head, secondsToSamples (playFadeSeconds, sampleRate));
    block.head = lastHeadPosition = target;

    if (! (syncOn && transportRunning && loopLength.load() > 0 && loopBeats > 0.0))
        return;

    auto d = target - start;
    if (d < 0.0)
        d += length;

    if (playMode == alternateDrop && alternatePass)
        d = wrapPositive (reversed ? d + block.offset : d - block.offset, length);

    auto p = d / length;
    if (reversed)
        p = 1.0 - p;

    if (playMode == pingPong)
        p = pingPongBackward ? (1.0 - p) * 0.5 + 0.5 : p * 0.5;
    else if (playMode == alternateDrop)
        p = alternatePass ? p * 0.5 + 0.5 : p * 0.5;

    syncAnchorPpq = hostPosition - p * loopBeats;
}

float LoopTrack::nextDeclickGain (BlockState& block)
{
    auto target = block.audible ? 1.0f : 0.0f;

    if (retriggerRequested)
    {
        target = 0.0f;

        if (declickGain <= kSilentGain)
        {
            block.head = reversed ? block.end() : block.window.start;
            lastHeadPosition = block.head;
            retriggerRequested = false;
            ambience.reset();
            target = block.audible ? 1.0f : 0.0f;
        }
    }

    if (declickGain < target)
        declickGain = std::min (target, declickGain + block.declickStep);
    else if (declickGain > target)
        declickGain = std::max (target, declickGain - block.declickStep);

    return declickGain;
}

void LoopTrack::moveHead (BlockState& block, double stretchFactor)
{
    if (syncOn && ! transportRunning && declickGain <= kSilentGain)
        return;

    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto end = block.end();
    auto pos = block.head + block.correction;

    if (pos < start || pos >= end)
    {
        startJumpFade (block, pos, std::min (secondsToSamples (playFadeSeconds, sampleRate), length * 0.5));

        if (playMode == pingPong)
        {
            pos = pos < start ? wrapPositive (start - pos, length) + start
                              : (end - 1.0) - wrapPositive (pos - end, length);
            pingPongBackward = ! pingPongBackward;
            pos = juce::jlimit (start, std::max (start, end - 1.0), pos);
        }
        else
        {
            // A head pulled a hair below the start wraps to the start itself. Taken back from the
            // end, it would round to the end and be held a sample before it, and from there step
            // onto the start and be pulled below it again, sample after sample.
            pos = wrapIntoWindow (block.window, pos);
        }
    }

    // The head moves at pitch x stretch; the stretch grains read at the pitch alone.
    const auto step = std::abs (block.speed * stretchFactor);

    if (playMode == pingPong)
        moveHeadPingPong (block, pos, step);
    else if (reversed)
        moveHeadBackwards (block, pos, step);
    else
        moveHeadForwards (block, pos, step);
}

void LoopTrack::moveHeadPingPong (BlockState& block, double pos, double step)
{
    const auto start = block.window.start;
    const auto last = block.end() - 1.0;

    if (reversed == pingPongBackward)
    {
        block.head = pos + step;

        if (block.head > last)
        {
            block.head = last - (block.head - last);
            pingPongBackward = ! pingPongBackward;
        }
    }
    else
    {
        block.head = pos - step;

        if (block.head < start)
        {
            block.head = start + (start - block.head);
            pingPongBackward = ! pingPongBackward;
        }
    }
}

void LoopTrack::moveHeadForwards (BlockState& block, double pos, double step)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto end = block.end();
    const auto offset = block.offset;
    auto head = pos + step;

    // The rotated pass of "Alt Full" ends where its offset comes round again.
    if (playMode == alternateFull && alternatePass && pos < start + offset && start + offset <= head)
    {
        alternatePass = false;
        head -= offset;
    }

    if (head >= end)
    {
        const auto excess = head - end;

        if (playMode == alternateDrop)
        {
            const auto endedFirstPass = ! alternatePass;
            alternatePass = ! alternatePass;
            head = wrapPositive (excess + (endedFirstPass ? offset : 0.0), length) + start;
        }
        else if (playMode == alternateFull && ! alternatePass)
        {
            alternatePass = true;
            head = wrapPositive (offset + excess, length) + start;
        }
        else
        {
            head = wrapPositive (excess, length) + start;
        }
    }

    block.head = head;
}

void LoopTrack::moveHeadBackwards (BlockState& block, double pos, double step)
{
    const auto start = block.window.start;
    const auto length = block.window.length;
    const auto end = block.end();
    const auto offset = block.offset;
    auto head = pos - step;

    // Mirrors the forward rule: a head landing exactly on the rotation point ends the rotated
    // pass on its next step, inside the window.
    if (playMode == alternateFull && alternatePass && head < end - offset && end - offset <= pos)
    {
        alternatePass = false;
        head = end - ((end - offset) - head);
    }

    if (head < start)
    {
        head = wrapIntoWindow (block.window, head);

        if (playMode == alternateDrop)
        {
            const auto endedFirstPass = ! alternatePass;
            alternatePass = ! alternatePass;

            if (endedFirstPass)
                head -= offset;

            head = start + wrapPositive (head - start, length);
        }
        else if (playMode == alternateFull && ! alternatePass)
        {
            alternatePass = true;
            head = start + wrapPositive (head - offset - start, length);
        }
    }

    block.head = head;
}
