#include "depth/cosine_transform.h"

#include "depth/exact_trigonometry.h"
#include "support/allocation.h"

bool CosineTransform::prepare(int64_t length) {
    length_ = 0;
    twiddles_.reset();
    if (length < 1 || !fourier_.prepare(length)) return false;
    twiddles_ = allocateArray<Complex>(static_cast<std::size_t>(length));
    if (!twiddles_) return false;
    for (int64_t k = 0; k < length; ++k) {
        const UnitRoot root = turnFraction(k, 4 * length);
        twiddles_[k] = {root.cosine, 0.0 - root.sine};
    }
    length_ = length;
    return true;
}

void CosineTransform::forward(Complex* data, Complex* scratch) const {
    const int64_t n = length_;
    Complex* reordered = scratch;
    for (int64_t j = 0; j < n; ++j) reordered[j] = data[source(j)];
    fourier_.forward(reordered, scratch + n);
    // Z = V + i W, with V and W the spectra of the two real sequences, which
    // are Hermitian: V[k] = (Z[k] + conj Z[n - k]) / 2 and W[k] = (Z[k] -
    // conj Z[n - k]) / 2i. The cosine sums are then Re(e^(-pi i k / 2n) V[k])
    // and the same of W[k].
    for (int64_t k = 0; k < n; ++k) {
        const Complex z = reordered[k];
        const Complex mirror = reordered[k == 0 ? 0 : n - k];
        const Complex first = {(z.re + mirror.re) * 0.5, (z.im - mirror.im) * 0.5};
        const Complex second = {(z.im + mirror.im) * 0.5, (mirror.re - z.re) * 0.5};
        const Complex t = twiddles_[k];
        data[k] = {t.re * first.re - t.im * first.im, t.re * second.re - t.im * second.im};
    }
}

void CosineTransform::inverse(Complex* data, Complex* scratch) const {
    const int64_t n = length_;
    Complex* spectrum = scratch;
    // The cosine sums X[k] and X[n - k] together give the rotated spectrum
    // value e^(-pi i k / 2n) V[k] = X[k] - i X[n - k], X[n] being 0; so V[k]
    // comes back, for both sequences, and Z = V + i W.
    for (int64_t k = 0; k < n; ++k) {
        const Complex x = data[k];
        const Complex mirror = k == 0 ? Complex{0.0, 0.0} : data[n - k];
        const Complex t = twiddles_[k];
        const Complex first = {t.re * x.re - t.im * mirror.re, 0.0 - (t.re * mirror.re + t.im * x.re)};
        const Complex second = {t.re * x.im - t.im * mirror.im, 0.0 - (t.re * mirror.im + t.im * x.im)};
        spectrum[k] = {first.re - second.im, first.im + second.re};
    }
    fourier_.backward(spectrum, scratch + n);
    for (int64_t j = 0; j < n; ++j) data[source(j)] = spectrum[j];
}
