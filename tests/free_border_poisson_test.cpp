// -exact 1's solve: the cosine transform it builds on, against the direct
// sum, and the free-border solve against a conjugate-gradient solve of the
// same equations in double, on squares and rectangles.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "depth/cosine_transform.h"
#include "depth/free_border_poisson.h"
#include "tests/least_squares_reference.h"
#include "tests/test_support.h"

using namespace testing_support;

namespace {

constexpr long double pi = 3.14159265358979323846264338327950288L;

// Slopes as maps have them: a relief of some height cut by the borders, a
// swirl that no surface has, and noise.
void madeSlopes(int64_t w, int64_t h, uint32_t seed, std::vector<float>& gx, std::vector<float>& gy) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-0.3, 0.3);
    gx.resize(static_cast<size_t>(w * h));
    gy.resize(gx.size());
    const double cx = 0.3 * w, cy = 0.6 * h, radius = 0.25 * (w + h) + 1;
    for (int64_t i = 0; i < h; ++i)
        for (int64_t j = 0; j < w; ++j) {
            const double dx = (j - cx) / radius, dy = (i - cy) / radius;
            const double bump = 3.0 * std::exp(-(dx * dx + dy * dy));
            gx[i * w + j] = static_cast<float>(-2 * dx * bump - 0.2 * dy + noise(random));
            gy[i * w + j] = static_cast<float>(-2 * dy * bump + 0.2 * dx + noise(random));
        }
}

// The free-border solve of f, in float as the depth takes it, mean removed.
std::vector<double> solved(const std::vector<double>& f, int32_t w, int32_t h) {
    PackedField field;
    EXPECT_TRUE(field.allocate(w, h));
    for (int64_t i = 0; i < h; ++i)
        for (int64_t j = 0; j < w; ++j) field.at(i, j) = f[static_cast<size_t>(i * w + j)];
    EXPECT_TRUE(solveFreeBorderPoisson(field));
    std::vector<double> u(f.size());
    for (int64_t i = 0; i < h; ++i)
        for (int64_t j = 0; j < w; ++j) u[static_cast<size_t>(i * w + j)] = static_cast<float>(field.at(i, j));
    return u;
}

// The float solution against conjugate gradients to a relative residual of
// 1e-12, on slopes made with the seed.
void expectMatchesConjugateGradients(int32_t w, int32_t h, uint32_t seed) {
    std::vector<float> gx, gy;
    madeSlopes(w, h, seed, gx, gy);
    const std::vector<double> f = fluxOf(gx, gy, w, h);
    const std::vector<double> reference = conjugateGradient(f, w, h, 1e-12);
    const std::vector<double> u = solved(f, w, h);
    double worst = 0.0, largest = 0.0;
    for (size_t k = 0; k < u.size(); ++k) {
        worst = std::max(worst, std::fabs(u[k] - reference[k]));
        largest = std::max(largest, std::fabs(reference[k]));
    }
    EXPECT_LE(worst, 1e-4) << w << " x " << h << " (values up to " << largest << ")";
}

}  // namespace

TEST(CosineTransform, EveryKindOfLengthMatchesTheDirectSum) {
    std::mt19937 random(3);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    for (int64_t n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 16, 29, 31, 37, 60, 64, 97, 100, 257, 343, 1009}) {
        CosineTransform transform;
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
                const long double c = std::cos(pi * static_cast<long double>(k * (2 * j + 1) % (4 * n)) / (2 * n));
                re += input[j].re * c;
                im += input[j].im * c;
            }
            worst = std::max(worst, static_cast<double>(std::fabs(re - output[k].re)));
            worst = std::max(worst, static_cast<double>(std::fabs(im - output[k].im)));
        }
        EXPECT_LT(worst, 1e-14 * std::sqrt(static_cast<double>(n))) << "length " << n;
        transform.inverse(output.data(), scratch.data());
        for (int64_t j = 0; j < n; ++j) {
            EXPECT_NEAR(output[j].re / n, input[j].re, 1e-14) << "length " << n;
            EXPECT_NEAR(output[j].im / n, input[j].im, 1e-14) << "length " << n;
        }
    }
}

TEST(FreeBorderPoisson, MatchesConjugateGradientsOnSquaresAndRectangles) {
    // Lines, odd and even sides, primes above the direct radices (211, 131,
    // 257), and the largest side of the range.
    const struct {
        int32_t width, height;
    } shapes[] = {{1, 1},     {2, 1},     {1, 2},     {2, 2},     {3, 3},    {1, 257}, {257, 1},
                  {5, 7},     {16, 16},   {31, 17},   {37, 64},   {100, 3},  {64, 64}, {127, 128},
                  {128, 127}, {211, 131}, {200, 257}, {256, 256}, {257, 257}};
    uint32_t seed = 1;
    for (const auto& shape : shapes) expectMatchesConjugateGradients(shape.width, shape.height, seed++);
}

// The conjugate gradients take most of a minute here under AddressSanitizer:
// a test of its own, so that it runs beside the others. Under
// ThreadSanitizer they take minutes and watch nothing the smaller sides do not.
TEST(FreeBorderPoisson, MatchesConjugateGradientsAtSide1024) {
    if (underThreadSanitizer) GTEST_SKIP() << "a numerical check; the threads are watched at the smaller sides";
    expectMatchesConjugateGradients(1024, 1024, 99);
}

TEST(FreeBorderPoisson, ExactSlopesOfAQuadraticGiveTheSurfaceItself) {
    // Along a row the mean of two neighbours' central slopes is the rise
    // between them for any quadratic, so the least-squares surface is the
    // surface, up to its mean; the solve works with -u, the depth's sign.
    const struct {
        const char* what;
        double a, b, c, d, e;  // h = a x + b y + c x^2 + d y^2 + e x y, x and y from the middle
    } surfaces[] = {{"plane", 0.75, -0.5, 0, 0, 0},
                    {"paraboloid", 0, 0, 1.0 / 64, 1.0 / 64, 0},
                    {"tilted dish", 0.25, 0.125, -1.0 / 32, 1.0 / 128, 0},
                    {"saddle", 0, 0, 0, 0, 1.0 / 16}};
    const struct { int32_t width, height; } shapes[] = {{1, 1}, {1, 9}, {9, 1}, {2, 3}, {17, 12}, {64, 64}, {100, 37}};
    for (const auto& s : surfaces) {
        for (const auto& shape : shapes) {
            const int32_t w = shape.width, h = shape.height;
            std::vector<float> gx(static_cast<size_t>(w) * h), gy(gx.size());
            std::vector<double> surface(gx.size());
            for (int32_t i = 0; i < h; ++i)
                for (int32_t j = 0; j < w; ++j) {
                    const double x = j - w / 2, y = i - h / 2;
                    const size_t p = static_cast<size_t>(i) * w + j;
                    gx[p] = static_cast<float>(s.a + 2 * s.c * x + s.e * y);
                    gy[p] = static_cast<float>(s.b + 2 * s.d * y + s.e * x);
                    surface[p] = s.a * x + s.b * y + s.c * x * x + s.d * y * y + s.e * x * y;
                }
            removeMean(surface);
            const std::vector<double> u = solved(fluxOf(gx, gy, w, h), w, h);
            double worst = 0.0;
            for (size_t p = 0; p < u.size(); ++p) worst = std::max(worst, std::fabs(-u[p] - surface[p]));
            EXPECT_LE(worst, 2e-5) << s.what << ", " << w << " x " << h;
        }
    }
}
