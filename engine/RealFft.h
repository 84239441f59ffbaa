#pragma once

#include <vector>

// The Fourier transform of a frame of real samples, in the layout of the framework's real-only
// transforms: the bins 0..N/2 as interleaved real and imaginary parts. The N samples are taken as
// N/2 complex ones (even samples real, odd ones imaginary) through a radix-2 transform of half
// the size, then the two halves' spectra are split apart; on the way back the other way round.
// This is about a quarter of the work of transforming the frame as N complex samples.
//
// Not thread-safe: the transforms work in the scratch of the instance.
class RealFft
{
public:
    // Message thread: every table and the scratch, for frames of 2^order samples (order >= 2).
    explicit RealFft (int order);

    int getSize() const noexcept { return size; }

    // frame holds getSize() samples and room for getSize() + 2 floats; it gets the bins 0..N/2.
    void forward (float* frame) noexcept;

    // frame holds the bins 0..N/2 (the imaginary parts of 0 and N/2 are ignored) and gets the N
    // samples they describe: the exact inverse of forward, scale included.
    void inverse (float* frame) noexcept;

private:
    // The transform of half the size, in place on re and im: bit-reversed order in, natural order
    // out, with e^(-2 pi i nk / half) as the kernel.
    void transformHalf() noexcept;

    int size = 0;
    int half = 0;
    std::vector<int> bitReversed;          // by index, for half
    std::vector<float> stageCos, stageSin; // each stage's twiddles one after the other
    std::vector<float> splitCos, splitSin; // e^(-2 pi i k / size) for k = 0..half
    std::vector<float> re, im;             // the scratch, half complex values
};
