// The periodic solve under -tile: the trigonometry it builds on, the Fourier
// transform of every kind of length, and the solve of the wrapped 5-point
// equation, each against a plain reference.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "depth/exact_trigonometry.h"
#include "depth/fourier_transform.h"
#include "depth/periodic_poisson.h"

namespace {

// Checks the periodic solver from the bottom up: the sines and cosines of fractions of a turn, the
// Fourier transform, and the solve itself. The first two are measured against long double sums and
// functions built on this constant. The solve is checked backwards: a random solution is chosen,
// its right-hand side computed, and the solver has to recover it up to its mean.
constexpr long double pi = 3.14159265358979323846264338327950288L;

}  // namespace

TEST(ExactTrigonometry, QuarterTurnsAreExactAndTheRestWithinAnUlp) {
    const struct {
        int64_t k, n;
        double cosine, sine;
    } exact[] = {{0, 7, 1.0, 0.0},   {1, 4, 0.0, 1.0}, {2, 4, -1.0, 0.0},     {3, 4, 0.0, -1.0},
                 {-1, 4, 0.0, -1.0}, {5, 4, 0.0, 1.0}, {600, 1200, -1.0, 0.0}};
    // The fractions reach outside one turn and need not be in lowest terms: -1/4 equals 3/4, 5/4
    // equals 1/4, and 600/1200 is a half turn. No tolerance is allowed.
    for (const auto& c : exact) {
        const UnitRoot root = turnFraction(c.k, c.n);
        EXPECT_EQ(root.cosine, c.cosine) << c.k << "/" << c.n;
        EXPECT_EQ(root.sine, c.sine) << c.k << "/" << c.n;
    }
    double worst = 0.0;
    for (int64_t n : {3, 5, 6, 7, 600, 1000, 1009, 2048, 32768}) {
        for (int64_t k = 0; k < n; ++k) {
            const UnitRoot root = turnFraction(k, n);
            const long double angle = 2 * pi * k / n;
            worst = std::max(worst, std::fabs(root.cosine - static_cast<double>(std::cos(angle))));
            worst = std::max(worst, std::fabs(root.sine - static_cast<double>(std::sin(angle))));
        }
    }
    // The bound is absolute and just above 2^-52, about 2.22e-16, the spacing of doubles from 1
    // upwards.
    EXPECT_LE(worst, 2.3e-16);
}

TEST(FourierTransform, EveryKindOfLengthMatchesTheDirectSum) {
    std::mt19937 random(5);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    // Powers of two and four, the odd radices, mixtures, and primes above the
    // direct radices, which go through the convolution.
    for (int64_t n : {1, 2, 3, 4, 5, 6, 7, 8, 12, 29, 31, 37, 60, 64, 97, 100, 210, 343, 600, 1000, 1009}) {
        FourierTransform transform;
        // prepare comes first: scratchLength and both transforms are used only once the length is
        // set.
        ASSERT_TRUE(transform.prepare(n));
        std::vector<Complex> input(static_cast<size_t>(n));
        for (Complex& c : input) c = {value(random), value(random)};
        std::vector<Complex> output = input;
        std::vector<Complex> scratch(static_cast<size_t>(transform.scratchLength()));
        transform.forward(output.data(), scratch.data());
        double worst = 0.0;
        for (int64_t k = 0; k < n; ++k) {
            long double re = 0, im = 0;
            for (int64_t j = 0; j < n; ++j) {
                // Reducing j * k modulo n keeps the angle within one turn, which keeps the
                // reference accurate. For n = 1009 and j = k = 1008 the product 1016064 reduces to
                // 1.
                const long double angle = -2 * pi * static_cast<long double>(j * k % n) / n;
                re += input[j].re * std::cos(angle) - input[j].im * std::sin(angle);
                im += input[j].re * std::sin(angle) + input[j].im * std::cos(angle);
            }
            worst = std::max(worst, static_cast<double>(std::hypot(re - output[k].re, im - output[k].im)));
        }
        // The tolerance grows with the root of the length: 1e-14 for length 1, about 3.2e-13 for
        // 1009.
        EXPECT_LT(worst, 1e-14 * std::sqrt(static_cast<double>(n))) << "length " << n;
        // Neither direction scales, so going forward and back multiplies the input by n; hence the
        // division below.
        transform.backward(output.data(), scratch.data());
        for (int64_t j = 0; j < n; ++j) {
            EXPECT_NEAR(output[j].re / n, input[j].re, 1e-14) << "length " << n;
            EXPECT_NEAR(output[j].im / n, input[j].im, 1e-14) << "length " << n;
        }
    }
}

TEST(PeriodicPoisson, SolvesTheWrappedFivePointEquation) {
    std::mt19937 random(11);
    std::uniform_real_distribution<double> value(-10.0, 10.0);
    const struct {
        int32_t width, height;
    } shapes[] = {{1, 1}, {1, 2}, {2, 1}, {2, 2}, {3, 5}, {16, 8}, {37, 12}, {7, 41}, {1000, 6}, {64, 64}};
    for (const auto& shape : shapes) {
        const int32_t w = shape.width, h = shape.height;
        std::vector<double> u(static_cast<size_t>(w) * h);
        double mean = 0.0;
        for (double& v : u) mean += (v = value(random));
        mean /= static_cast<double>(u.size());
        // Adding h or w before the remainder keeps an index of -1 valid: with h = 5, row -1
        // becomes row 4. On a side of length 1 a cell is its own neighbour.
        const auto at = [&](int64_t i, int64_t j) { return u[((i + h) % h) * w + (j + w) % w]; };
        PackedField field;
        ASSERT_TRUE(field.allocate(w, h));
        for (int64_t i = 0; i < h; ++i)
            for (int64_t j = 0; j < w; ++j)
                field.at(i, j) = 4 * at(i, j) - at(i - 1, j) - at(i + 1, j) - at(i, j - 1) - at(i, j + 1);
        // Solves in place: field holds the right-hand side before the call and the solution after
        // it.
        ASSERT_TRUE(solvePeriodicPoisson(field));
        double worst = 0.0;
        // Adding a constant to u leaves the equation unchanged, as 4c - 4c = 0, so only u less its
        // mean can be recovered.
        for (int64_t i = 0; i < h; ++i)
            for (int64_t j = 0; j < w; ++j) worst = std::max(worst, std::fabs(field.at(i, j) - (at(i, j) - mean)));
        EXPECT_LT(worst, 1e-9) << w << " x " << h;
    }
}

TEST(PeriodicPoisson, DropsTheMeanOfTheRightHandSide) {
    // A constant right-hand side has no periodic solution but zero.
    PackedField field;
    ASSERT_TRUE(field.allocate(6, 5));
    for (int64_t i = 0; i < 5; ++i)
        for (int64_t j = 0; j < 6; ++j) field.at(i, j) = 3.0;
    // Summed over the 30 wrapped cells the left side cancels to 0, while the right side sums to
    // 90. Only without its mean of 3 is the equation solvable, and then the answer is 0.
    ASSERT_TRUE(solvePeriodicPoisson(field));
    for (int64_t i = 0; i < 5; ++i)
        for (int64_t j = 0; j < 6; ++j) EXPECT_NEAR(field.at(i, j), 0.0, 1e-14);
}
