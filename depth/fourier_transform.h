#pragma once

#include <cstdint>
#include <memory>

// The discrete Fourier transform of complex sequences of any length, in
// double: mixed radix (4, 2, 3 and the odd primes up to largestDirectRadix),
// and for a length with a larger prime factor a convolution of a power-of-two
// length (Bluestein's). Twiddle factors come from depth/exact_trigonometry.h
// and every value is formed in one fixed order, so that a transform gives the
// same bits on every host.

struct Complex {
    double re;
    double im;
};

class FourierTransform {
public:
    static constexpr int64_t largestDirectRadix = 31;

    // Gets the transform of `length` values (at least 1) ready; false when
    // its tables cannot be allocated.
    bool prepare(int64_t length);

    int64_t length() const { return length_; }
    // The complex values of scratch that forward() and backward() need.
    int64_t scratchLength() const { return scratchLength_; }

    // X[k] = sum over j of x[j] e^(-2 pi i jk / n), in place.
    void forward(Complex* data, Complex* scratch) const;
    // The same with e^(+2 pi i jk / n): forward and then backward gives the
    // data times n.
    void backward(Complex* data, Complex* scratch) const;

private:
    void mixedRadix(Complex* data, Complex* scratch) const;
    void chirped(Complex* data, Complex* scratch) const;

    int64_t length_ = 0;
    int64_t scratchLength_ = 0;
    // Pairs of (radix, length that remains after it), outermost first.
    int64_t factors_[2 * 64] = {};
    std::unique_ptr<Complex[]> twiddles_;  // e^(-2 pi i k / n)
    // Bluestein's convolution: the chirp e^(-pi i j^2 / n), the spectrum of its
    // conjugate over the convolution length divided by that length, and the
    // power-of-two transform that runs it.
    std::unique_ptr<Complex[]> chirp_;
    std::unique_ptr<Complex[]> chirpSpectrum_;
    std::unique_ptr<FourierTransform> convolution_;
};
