#pragma once

#include <cstdint>
#include <memory>

#include "depth/fourier_transform.h"

// The discrete cosine transform (DCT-II) of real sequences of any length,
// two at a time: one sequence in the real parts of the values, the other in
// the imaginary parts. Each pair takes one complex Fourier transform of the
// same length (the even samples in order, then the odd ones backwards, turn
// the cosine sum into a Fourier sum; Makhoul, 1980). Its twiddle factors come
// from depth/exact_trigonometry.h, so a transform gives the same bits on
// every host.
class CosineTransform {
public:
    // Gets the transform of `length` values (at least 1) ready; false when
    // its tables cannot be allocated.
    bool prepare(int64_t length);

    int64_t length() const { return length_; }
    // The complex values of scratch that forward() and inverse() need.
    int64_t scratchLength() const { return length_ + fourier_.scratchLength(); }

    // X[k] = sum over n of x[n] cos(pi k (2n + 1) / 2N), in place, for the
    // sequence of the real parts and that of the imaginary parts.
    void forward(Complex* data, Complex* scratch) const;
    // Undoes forward() up to the factor N: x[n] N = X[0] + 2 sum over k > 0
    // of X[k] cos(pi k (2n + 1) / 2N).
    void inverse(Complex* data, Complex* scratch) const;

private:
    // Where the transform's sample n comes from in the sequence.
    int64_t source(int64_t n) const { return 2 * n < length_ ? 2 * n : 2 * (length_ - n) - 1; }

    int64_t length_ = 0;
    FourierTransform fourier_;
    std::unique_ptr<Complex[]> twiddles_;  // e^(-pi i k / 2N)
};
