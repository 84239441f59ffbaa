#include "engine/RealFft.h"

#include "engine/FloatLanes.h"

#include <juce_core/juce_core.h>

#include <cmath>

RealFft::RealFft (int order)
    : size (1 << order), half (size / 2)
{
    jassert (order >= 2);

    constexpr double kTwoPi = 6.283185307179586476925;
    const auto halfBits = order - 1;
    bitReversed.resize ((size_t) half);

    for (int n = 0; n < half; ++n)
    {
        auto reversed = 0;

        for (int bit = 0; bit < halfBits; ++bit)
            reversed |= ((n >> bit) & 1) << (halfBits - 1 - bit);

        bitReversed[(size_t) n] = reversed;
    }

    for (int length = 2; length <= half; length *= 2)
    {
        for (int j = 0; j < length / 2; ++j)
        {
            const auto angle = -kTwoPi * j / length;
            stageCos.push_back ((float) std::cos (angle));
            stageSin.push_back ((float) std::sin (angle));
        }
    }

    for (int k = 0; k <= half; ++k)
    {
        const auto angle = -kTwoPi * k / size;
        splitCos.push_back ((float) std::cos (angle));
        splitSin.push_back ((float) std::sin (angle));
    }

    re.resize ((size_t) half);
    im.resize ((size_t) half);
}

namespace
{
// The butterflies of one group: a[j] + w[j] b[j] and a[j] - w[j] b[j] for j < span.
void butterflies (float* __restrict aRe, float* __restrict aIm, float* __restrict bRe, float* __restrict bIm,
                  const float* twiddleCos, const float* twiddleSin, int span) noexcept
{
    for (int j = 0; j < span; ++j)
    {
        const auto tRe = twiddleCos[j] * bRe[j] - twiddleSin[j] * bIm[j];
        const auto tIm = twiddleCos[j] * bIm[j] + twiddleSin[j] * bRe[j];
        bRe[j] = aRe[j] - tRe;
        bIm[j] = aIm[j] - tIm;
        aRe[j] += tRe;
        aIm[j] += tIm;
    }
}

// butterflies four at a time, for a span that is a whole number of quartets: each lane does the
// scalar operations in their order, so the bins are the very same.
void butterfliesInLanes (float* aRe, float* aIm, float* bRe, float* bIm,
                         const float* twiddleCos, const float* twiddleSin, int span) noexcept
{
    for (int j = 0; j < span; j += 4)
    {
        const auto wRe = lanes::load (twiddleCos + j);
        const auto wIm = lanes::load (twiddleSin + j);
        const auto xRe = lanes::load (bRe + j);
        const auto xIm = lanes::load (bIm + j);
        const auto tRe = wRe * xRe - wIm * xIm;
        const auto tIm = wRe * xIm + wIm * xRe;
        const auto yRe = lanes::load (aRe + j);
        const auto yIm = lanes::load (aIm + j);
        lanes::store (bRe + j, yRe - tRe);
        lanes::store (bIm + j, yIm - tIm);
        lanes::store (aRe + j, yRe + tRe);
        lanes::store (aIm + j, yIm + tIm);
    }
}
} // namespace

void RealFft::transformHalf() noexcept
{
    auto* realParts = re.data();
    auto* imaginaryParts = im.data();
    auto offset = 0;
    auto length = 2;

    // The first two stages at once, as whole quartets: their twiddles are 1 and -i, which need
    // no multiplication, and their spans are too short to run in lanes.
    if (half >= 4)
    {
        for (int start = 0; start < half; start += 4)
        {
            auto* r = realParts + start;
            auto* i = imaginaryParts + start;
            const auto sumRe = r[0] + r[1], sumIm = i[0] + i[1];
            const auto differenceRe = r[0] - r[1], differenceIm = i[0] - i[1];
            const auto nextSumRe = r[2] + r[3], nextSumIm = i[2] + i[3];
            const auto nextDifferenceRe = r[2] - r[3], nextDifferenceIm = i[2] - i[3];
            r[0] = sumRe + nextSumRe;
            i[0] = sumIm + nextSumIm;
            r[2] = sumRe - nextSumRe;
            i[2] = sumIm - nextSumIm;
            // -i times the next difference.
            r[1] = differenceRe + nextDifferenceIm;
            i[1] = differenceIm - nextDifferenceRe;
            r[3] = differenceRe - nextDifferenceIm;
            i[3] = differenceIm + nextDifferenceRe;
        }

        offset = 1 + 2;
        length = 8;
    }

    for (; length <= half; length *= 2)
    {
        const auto span = length / 2;
        const auto* twiddleCos = stageCos.data() + offset;
        const auto* twiddleSin = stageSin.data() + offset;

        for (int start = 0; start < half; start += length)
        {
            auto* aRe = realParts + start;
            auto* aIm = imaginaryParts + start;
            auto* bRe = aRe + span;
            auto* bIm = aIm + span;

            if (span % 4 == 0)
                butterfliesInLanes (aRe, aIm, bRe, bIm, twiddleCos, twiddleSin, span);
            else
                butterflies (aRe, aIm, bRe, bIm, twiddleCos, twiddleSin, span);
        }

        offset += span;
    }
}

void RealFft::forward (float* frame) noexcept
{
    for (int n = 0; n < half; ++n)
    {
        re[(size_t) bitReversed[(size_t) n]] = frame[2 * n];
        im[(size_t) bitReversed[(size_t) n]] = frame[2 * n + 1];
    }

    transformHalf();

    // Z[k] holds E[k] + i O[k], the spectra of the even and the odd samples; each comes back from
    // Z[k] and the conjugate of Z[half - k], and the bin is E[k] + e^(-2 pi i k / N) O[k].
    frame[0] = re[0] + im[0];
    frame[1] = 0.0f;
    frame[size] = re[0] - im[0];
    frame[size + 1] = 0.0f;

    for (int k = 1; k < half; ++k)
    {
        const auto mirror = (size_t) (half - k);
        const auto zRe = re[(size_t) k], zIm = im[(size_t) k];
        const auto evenRe = 0.5f * (zRe + re[mirror]);
        const auto evenIm = 0.5f * (zIm - im[mirror]);
        const auto oddRe = 0.5f * (zIm + im[mirror]);
        const auto oddIm = -0.5f * (zRe - re[mirror]);
        const auto wRe = splitCos[(size_t) k], wIm = splitSin[(size_t) k];
        frame[2 * k] = evenRe + wRe * oddRe - wIm * oddIm;
        frame[2 * k + 1] = evenIm + wRe * oddIm + wIm * oddRe;
    }
}

void RealFft::inverse (float* frame) noexcept
{
    // E[k] and O[k] from the bin and its mirror, Z[k] = E[k] + i O[k], whose inverse transform
    // has the even samples as its real parts and the odd ones as its imaginary parts. The
    // inverse goes through the forward kernel: the conjugate in, the conjugate out.
    for (int k = 0; k < half; ++k)
    {
        const auto mirror = half - k;
        const auto xRe = frame[2 * k];
        const auto xIm = k == 0 ? 0.0f : frame[2 * k + 1];
        const auto mirrorRe = frame[2 * mirror];
        const auto mirrorIm = k == 0 ? 0.0f : frame[2 * mirror + 1];
        const auto evenRe = 0.5f * (xRe + mirrorRe);
        const auto evenIm = 0.5f * (xIm - mirrorIm);
        const auto differenceRe = xRe - mirrorRe;
        const auto differenceIm = xIm + mirrorIm;
        const auto wRe = splitCos[(size_t) k], wIm = splitSin[(size_t) k];
        const auto oddRe = 0.5f * (differenceRe * wRe + differenceIm * wIm);
        const auto oddIm = 0.5f * (differenceIm * wRe - differenceRe * wIm);
        re[(size_t) bitReversed[(size_t) k]] = evenRe - oddIm;
        im[(size_t) bitReversed[(size_t) k]] = -(evenIm + oddRe);
    }

    transformHalf();

    const auto scale = 1.0f / (float) half;

    for (int n = 0; n < half; ++n)
    {
        frame[2 * n] = re[(size_t) n] * scale;
        frame[2 * n + 1] = -im[(size_t) n] * scale;
    }
}
