#include "depth/exact_trigonometry.h"

namespace {

constexpr double halfPi = 1.57079632679489661923;

// Taylor series on [0, pi/4], where the first term left out is below 1e-19.
double sineOf(double t) {
    const double t2 = t * t;
    double sum = 0.0;
    // The series' terms up to t^17 / 17!, nested by Horner's rule.
    for (int k = 8; k >= 1; --k) sum = (-1.0 - sum) * t2 / ((2.0 * k) * (2.0 * k + 1.0));
    return t + t * sum;
}

double cosineOf(double t) {
    const double t2 = t * t;
    double sum = 0.0;
    for (int k = 9; k >= 1; --k) sum = (-1.0 - sum) * t2 / ((2.0 * k - 1.0) * (2.0 * k));
    return 1.0 + sum;
}

}  // namespace

UnitRoot turnFraction(int64_t k, int64_t n) {
    k %= n;
    if (k < 0) k += n;
    // The quarter turn the angle lies in, and the position inside it in units
    // of a quarter turn / n; the upper half of a quarter is taken from its
    // complement, so the series only ever sees angles up to pi/4. The
    // products stay in 64 bits for n below 2^61.
    const int64_t quarter = 4 * k / n;
    const int64_t inside = 4 * k - quarter * n;
    const bool complement = 2 * inside > n;
    const double t = static_cast<double>(complement ? n - inside : inside) / static_cast<double>(n) * halfPi;
    double c = cosineOf(t);
    double s = sineOf(t);
    if (complement) {
        const double swap = c;
        c = s;
        s = swap;
    }
    switch (quarter) {
        case 1:
            return {0.0 - s, c};
        case 2:
            return {0.0 - c, 0.0 - s};
        case 3:
            return {s, 0.0 - c};
        default:
            return {c, s};
    }
}
