#include "engine/FastFunctions.h"
#include "engine/StereoFilter.h"
#include "tests/support/HashedNoise.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Noise and a sine on each channel, different on each side.
float testInput (int channel, int n)
{
    const auto noise = hashedNoise ((juce::uint32) (n * 2 + channel));
    return 0.4f * noise + 0.5f * (float) std::sin (0.01 * (channel + 1) * n);
}

// Both filters, fed the same, moved the same way every 16 samples: the same samples bit for bit.
void expectSameSamplesAsTheFramework (double rate, StereoFilter::Type type, float fromHz, float toHz, float resonance)
{
    juce::dsp::StateVariableTPTFilter<float> framework;
    framework.prepare ({ rate, 512, 2 });
    framework.setType (type == StereoFilter::Type::lowPass ? juce::dsp::StateVariableTPTFilterType::lowpass
                                                           : juce::dsp::StateVariableTPTFilterType::highpass);
    StereoFilter filter;
    filter.prepare (rate, type);

    constexpr int kSamples = 48000;

    for (int n = 0; n < kSamples; ++n)
    {
        if (n % 16 == 0)
        {
            // A logarithmic sweep with a resonance that moves as well.
            const auto cutoff = fromHz * std::pow (toHz / fromHz, (float) n / kSamples);
            const auto q = resonance * (1.0f + 0.5f * (float) n / kSamples);
            framework.setCutoffFrequency (cutoff);
            framework.setResonance (q);
            filter.setCutoffAndResonance (cutoff, q);
        }

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto x = testInput (channel, n);
            const auto expected = framework.processSample (channel, x);
            const auto got = filter.processSample (channel, x);
            ASSERT_EQ (got, expected) << rate << " Hz, sample " << n << ", channel " << channel << ", from " << fromHz << " Hz";
        }
    }
}
} // namespace

TEST (StereoFilter, GivesTheFrameworkFiltersSamplesExactly)
{
    struct Case
    {
        double rate;
        StereoFilter::Type type;
        float fromHz, toHz, resonance;
    };

    for (const auto& c : { Case { 48000.0, StereoFilter::Type::lowPass, 20000.0f, 20.0f, 0.707f },
                           Case { 48000.0, StereoFilter::Type::highPass, 20.0f, 20000.0f, 0.707f },
                           Case { 44100.0, StereoFilter::Type::lowPass, 19000.0f, 200.0f, 6.0f },
                           Case { 96000.0, StereoFilter::Type::highPass, 40000.0f, 30.0f, 10.0f },
                           Case { 22050.0, StereoFilter::Type::lowPass, 9900.0f, 20.0f, 0.1f } })
        expectSameSamplesAsTheFramework (c.rate, c.type, c.fromHz, c.toHz, c.resonance);
}

// The coefficients are worked out with them: within a few units of the last place of a double,
// and as floats the same as the library's in all but rare cases, never more than a step away.
TEST (FastFunctions, ExpAndTanMatchTheLibraryOverTheFilterRanges)
{
    auto worstExp = 0.0, worstTan = 0.0;
    auto expFloatsDiffering = 0, tanFloatsDiffering = 0;
    constexpr int kSteps = 200000;

    for (int step = 0; step <= kSteps; ++step)
    {
        const auto x = -10.0 + 20.0 * step / kSteps;
        const auto e = fastExp (x);
        worstExp = std::max (worstExp, std::abs (e / std::exp (x) - 1.0));
        expFloatsDiffering += (float) e != (float) std::exp (x);
        ASSERT_LE (std::abs ((float) e - (float) std::exp (x)), std::nextafter ((float) std::exp (x), INFINITY) - (float) std::exp (x)) << x;

        const auto w = 1.5 * step / kSteps;
        const auto t = fastTan (w);
        worstTan = std::max (worstTan, step == 0 ? 0.0 : std::abs (t / std::tan (w) - 1.0));
        tanFloatsDiffering += (float) t != (float) std::tan (w);
    }

    EXPECT_LT (worstExp, 1.0e-14);
    EXPECT_LT (worstTan, 1.0e-14);
    EXPECT_LT (expFloatsDiffering, kSteps / 10000);
    EXPECT_LT (tanFloatsDiffering, kSteps / 10000);
    EXPECT_EQ (fastTan (0.0), 0.0);

    // The filters at rest: 20 kHz at the common rates, exactly as the library gives it.
    for (const auto rate : { 44100.0, 48000.0, 88200.0, 96000.0 })
        EXPECT_EQ ((float) fastTan (kPi * 20000.0 / rate), (float) std::tan (kPi * 20000.0 / rate)) << rate;

    EXPECT_EQ ((float) fastExp (std::log (1000.0)), 1000.0f);
}
