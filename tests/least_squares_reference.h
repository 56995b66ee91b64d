#pragma once

// The least-squares surface of a slope field with free borders, solved by
// conjugate gradients in double: the reference the direct solve of -exact 1
// is held against.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testing_support {

// The right-hand side the depth solve forms from slopes along and across the
// rows (w x h, rows in order): the net flux out of each pixel through the
// faces that have a pixel beyond them, each face carrying the mean of the
// slopes beside it.
inline std::vector<double> fluxOf(const std::vector<float>& gx, const std::vector<float>& gy, int64_t w, int64_t h) {
    std::vector<double> f(static_cast<size_t>(w * h));
    for (int64_t i = 0; i < h; ++i)
        for (int64_t j = 0; j < w; ++j) {
            const int64_t p = i * w + j;
            double flux = 0.0;
            if (i > 0) flux += -0.5 * (gy[p - w] + static_cast<double>(gy[p]));
            if (i < h - 1) flux += 0.5 * (gy[p + w] + static_cast<double>(gy[p]));
            if (j > 0) flux += -0.5 * (gx[p - 1] + static_cast<double>(gx[p]));
            if (j < w - 1) flux += 0.5 * (gx[p + 1] + static_cast<double>(gx[p]));
            f[p] = flux;
        }
    return f;
}

inline void removeMean(std::vector<double>& v) {
    double mean = 0.0;
    for (double x : v) mean += x;
    mean /= static_cast<double>(v.size());
    for (double& x : v) x -= mean;
}

// Solves c u - (sum of the neighbours inside the grid) = f, for the part of f
// with mean zero, by conjugate gradients from zero to a residual of
// `tolerance` times the norm of f; u comes out with mean zero.
inline std::vector<double> conjugateGradient(std::vector<double> f, int64_t w, int64_t h, double tolerance = 1e-12) {
    removeMean(f);
    const size_t count = f.size();
    std::vector<double> x(count, 0.0), r = f, p = f, ap(count);
    double rr = 0.0;
    for (double v : r) rr += v * v;
    const double goal = tolerance * tolerance * rr;
    for (int64_t iteration = 0; rr > goal && iteration < 200000; ++iteration) {
        double pap = 0.0;
        for (int64_t i = 0; i < h; ++i)
            for (int64_t j = 0; j < w; ++j) {
                const int64_t k = i * w + j;
                const double here = p[k];
                double sum = 0.0;
                if (i > 0) sum += here - p[k - w];
                if (i < h - 1) sum += here - p[k + w];
                if (j > 0) sum += here - p[k - 1];
                if (j < w - 1) sum += here - p[k + 1];
                ap[k] = sum;
                pap += here * sum;
            }
        const double alpha = rr / pap;
        double next = 0.0;
        for (size_t k = 0; k < count; ++k) {
            x[k] += alpha * p[k];
            r[k] -= alpha * ap[k];
            next += r[k] * r[k];
        }
        const double beta = next / rr;
        for (size_t k = 0; k < count; ++k) p[k] = r[k] + beta * p[k];
        rr = next;
    }
    EXPECT_LE(rr, goal) << w << " x " << h << ": the conjugate gradients did not converge";
    removeMean(x);
    return x;
}

}  // namespace testing_support
