/*
 * Transforms complex sequences in place, forward or backward, from tables that prepare() builds
 * once for a length. prepare() splits the length into small radices, or sets up a convolution when
 * a prime factor is too large, and forward() takes the path whose tables exist. The direct path
 * copies the data to scratch and rebuilds it through recursive stages of butterflies; the
 * convolution path runs a nested power-of-two transform. prepare() must have returned true first,
 * and the caller supplies scratchLength() values of scratch.
 */
#include "depth/fourier_transform.h"

#include <new>

#include "depth/exact_trigonometry.h"
#include "support/allocation.h"

namespace {

inline Complex times(const Complex& a, const Complex& b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
inline Complex plus(const Complex& a, const Complex& b) { return {a.re + b.re, a.im + b.im}; }
inline Complex minus(const Complex& a, const Complex& b) { return {a.re - b.re, a.im - b.im}; }

void conjugate(Complex* data, int64_t count) {
    // Subtracting from 0.0 instead of negating turns a zero of either sign into +0.0.
    for (int64_t j = 0; j < count; ++j) data[j].im = 0.0 - data[j].im;
}

// The butterflies of one decimation-in-time stage: p blocks of m outputs each,
// the twiddle of output k of block q being twiddles[q * k * stride].
void butterfly2(Complex* out, int64_t stride, int64_t m, const Complex* twiddles) {
    for (int64_t k = 0; k < m; ++k) {
        const Complex t = times(out[k + m], twiddles[k * stride]);
        // The upper output is written first because out[k] is still needed unchanged for it.
        out[k + m] = minus(out[k], t);
        out[k] = plus(out[k], t);
    }
}

void butterfly3(Complex* out, int64_t stride, int64_t m, const Complex* twiddles) {
    // Within a stage stride * p * m equals n, so with p = 3 this index is n / 3, a third of a
    // turn.
    const double third = twiddles[stride * m].im;  // sin(-2 pi / 3)
    for (int64_t k = 0; k < m; ++k) {
        const Complex s1 = times(out[k + m], twiddles[k * stride]);
        const Complex s2 = times(out[k + 2 * m], twiddles[2 * k * stride]);
        const Complex sum = plus(s1, s2);
        const Complex difference = minus(s1, s2);
        // The cosine of a third of a turn is -1/2 either way round, so both outer outputs share
        // this part; it is taken before out[k] is overwritten.
        const Complex middle = {out[k].re - sum.re * 0.5, out[k].im - sum.im * 0.5};
        const Complex turned = {difference.re * third, difference.im * third};
        out[k] = plus(out[k], sum);
        out[k + m] = {middle.re - turned.im, middle.im + turned.re};
        out[k + 2 * m] = {middle.re + turned.im, middle.im - turned.re};
    }
}

void butterfly4(Complex* out, int64_t stride, int64_t m, const Complex* twiddles) {
    for (int64_t k = 0; k < m; ++k) {
        const Complex s0 = times(out[k + m], twiddles[k * stride]);
        const Complex s1 = times(out[k + 2 * m], twiddles[2 * k * stride]);
        const Complex s2 = times(out[k + 3 * m], twiddles[3 * k * stride]);
        const Complex even = plus(out[k], s1);
        const Complex evenDifference = minus(out[k], s1);
        const Complex odd = plus(s0, s2);
        const Complex oddDifference = minus(s0, s2);
        out[k] = plus(even, odd);
        out[k + 2 * m] = minus(even, odd);
        // A quarter turn forward is a factor of -i, which swaps the parts and flips one sign, so
        // no multiplication is needed.
        out[k + m] = {evenDifference.re + oddDifference.im, evenDifference.im - oddDifference.re};
        out[k + 3 * m] = {evenDifference.re - oddDifference.im, evenDifference.im + oddDifference.re};
    }
}

void butterflyGeneric(Complex* out, int64_t stride, int64_t m, int64_t p, const Complex* twiddles, int64_t n) {
    // prepare() stores no radix above largestDirectRadix, so the column fits. The copy is needed
    // because outputs overwrite the inputs that later outputs still read.
    Complex column[FourierTransform::largestDirectRadix];
    for (int64_t k = 0; k < m; ++k) {
        for (int64_t q = 0; q < p; ++q) column[q] = out[k + q * m];
        for (int64_t q = 0; q < p; ++q) {
            const int64_t output = k + q * m;
            Complex sum = column[0];
            int64_t index = 0;
            for (int64_t r = 1; r < p; ++r) {
                // The index is r * stride * output mod n, covering the stage twiddle and the
                // radix-p term at once. As stride * output < n, the sum stays below 2n: for n =
                // 35, p = 5, m = 7, output 20 takes 20, then 40 - 35 = 5.
                index += stride * output;
                index %= n;
                sum = plus(sum, times(column[r], twiddles[index]));
            }
            out[output] = sum;
        }
    }
}

// Transforms the values in[0], in[stride], ... into out[0 .. p * m), where
// factors names p and m of this stage and the stages within it.
void transformStage(Complex* out, const Complex* in, int64_t stride, const int64_t* factors, const Complex* twiddles,
                    int64_t n) {
    const int64_t p = factors[0];
    const int64_t m = factors[1];
    if (m == 1) {
        for (int64_t q = 0; q < p; ++q) out[q] = in[q * stride];
    } else {
        // Block q transforms every p-th value starting at q. For n = 12 the outer stage has p = 4
        // and m = 3, and block 1 reads inputs 1, 5 and 9 into out[3 .. 6).
        for (int64_t q = 0; q < p; ++q)
            transformStage(out + q * m, in + q * stride, stride * p, factors + 2, twiddles, n);
    }
    switch (p) {
        case 2:
            butterfly2(out, stride, m, twiddles);
            break;
        case 3:
            butterfly3(out, stride, m, twiddles);
            break;
        case 4:
            butterfly4(out, stride, m, twiddles);
            break;
        default:
            butterflyGeneric(out, stride, m, p, twiddles, n);
            break;
    }
}

}  // namespace

bool FourierTransform::prepare(int64_t length) {
    if (length < 1) return false;
    length_ = length;
    twiddles_.reset();
    chirp_.reset();
    chirpSpectrum_.reset();
    // forward() chooses its path by this pointer, so one left from an earlier length would send a
    // direct length down the wrong path.
    convolution_.reset();

    // Radix 4 first, then 2, then the odd primes in rising order.
    int64_t rest = length;
    int count = 0;
    bool direct = true;
    while (rest > 1) {
        int64_t p = rest % 4 == 0 ? 4 : rest % 2 == 0 ? 2 : 3;
        while (p > 2 && rest % p != 0 && p * p <= rest) p += 2;
        if (rest % p != 0) p = rest;  // rest is prime
        if (p > largestDirectRadix) {
            // Pairs already stored go unused then: 74 stores (2, 37), meets the prime 37 and goes
            // to the convolution.
            direct = false;
            break;
        }
        rest /= p;
        // Each radix is at least 2 and the length is below 2^63, so at most 62 pairs are written
        // and the array holds them.
        factors_[count++] = p;
        factors_[count++] = rest;
    }

    if (direct) {
        twiddles_ = allocateArray<Complex>(static_cast<std::size_t>(length));
        if (!twiddles_) return false;
        for (int64_t k = 0; k < length; ++k) {
            const UnitRoot root = turnFraction(k, length);
            twiddles_[k] = {root.cosine, 0.0 - root.sine};
        }
        scratchLength_ = length;
        return true;
    }

    // Bluestein: jk = (j^2 + k^2 - (k - j)^2) / 2 turns the transform into a
    // convolution with the chirp, done by transforms of a power-of-two length
    // of at least 2n - 1.
    int64_t size = 1;
    while (size < 2 * length - 1) size *= 2;
    // A power of two splits into radices 4 and 2 alone, so the nested transform is direct and
    // nests no further.
    convolution_.reset(new (std::nothrow) FourierTransform);
    chirp_ = allocateArray<Complex>(static_cast<std::size_t>(length));
    chirpSpectrum_ = allocateZeroedArray<Complex>(static_cast<std::size_t>(size));
    if (!convolution_ || !chirp_ || !chirpSpectrum_ || !convolution_->prepare(size)) return false;
    for (int64_t j = 0; j < length; ++j) {
        // j^2 mod 2n keeps the angle exact for long lengths.
        const int64_t square =
            static_cast<int64_t>((static_cast<unsigned __int128>(j) * j) % static_cast<unsigned __int128>(2 * length));
        // The chirp repeats when j^2 grows by 2n, so the remainder gives the same angle: for n =
        // 37, j = 10 uses 100 mod 74 = 26.
        const UnitRoot root = turnFraction(square, 2 * length);
        chirp_[j] = {root.cosine, 0.0 - root.sine};
    }
    const double scale = 1.0 / static_cast<double>(size);
    for (int64_t j = 0; j < length; ++j) {
        // The scale is folded in here because the nested forward and backward passes together
        // multiply by size.
        const Complex value = {chirp_[j].re * scale, (0.0 - chirp_[j].im) * scale};
        chirpSpectrum_[j] = value;
        // Negative offsets wrap to the end. With n = 37 and size = 128 the entries fill 0 to 36
        // and 92 to 127, without overlap, and those between stay zero.
        if (j > 0) chirpSpectrum_[size - j] = value;
    }
    // One half holds the padded sequence, the other is the nested transform's own scratch.
    scratchLength_ = 2 * size;
    auto spare = allocateArray<Complex>(static_cast<std::size_t>(size));
    if (!spare) return false;
    convolution_->forward(chirpSpectrum_.get(), spare.get());
    return true;
}

void FourierTransform::forward(Complex* data, Complex* scratch) const {
    // A single value is its own transform, and prepare() stores no factors for length 1.
    if (length_ <= 1) return;
    if (convolution_) {
        chirped(data, scratch);
    } else {
        mixedRadix(data, scratch);
    }
}

void FourierTransform::backward(Complex* data, Complex* scratch) const {
    // Conjugating before and after a forward transform flips the sign of its exponent.
    conjugate(data, length_);
    forward(data, scratch);
    conjugate(data, length_);
}

void FourierTransform::mixedRadix(Complex* data, Complex* scratch) const {
    // transformStage() reads its input out of order while writing the output, so the two must not
    // share memory.
    for (int64_t j = 0; j < length_; ++j) scratch[j] = data[j];
    transformStage(data, scratch, 1, factors_, twiddles_.get(), length_);
}

void FourierTransform::chirped(Complex* data, Complex* scratch) const {
    const int64_t size = convolution_->length();
    Complex* buffer = scratch;
    Complex* inner = scratch + size;
    for (int64_t j = 0; j < length_; ++j) buffer[j] = times(data[j], chirp_[j]);
    // Scratch may hold old values; the zero padding keeps the circular convolution from wrapping
    // into the first length_ results.
    for (int64_t j = length_; j < size; ++j) buffer[j] = {0.0, 0.0};
    convolution_->forward(buffer, inner);
    for (int64_t j = 0; j < size; ++j) buffer[j] = times(buffer[j], chirpSpectrum_[j]);
    convolution_->backward(buffer, inner);
    // The second chirp factor supplies the k^2 term; results past length_ are dropped.
    for (int64_t k = 0; k < length_; ++k) data[k] = times(buffer[k], chirp_[k]);
}
