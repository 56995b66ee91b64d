#pragma once
// The band relaxation for a given number of lanes, included by one source
// file per instruction set. Everything here has internal linkage and uses no
// library function, so that code built for a wider instruction set cannot
// stand in for a function that other code calls on any processor.

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "depth/band_relaxation.h"

namespace {
namespace band {

// Must match relaxSweep: the float 1.8 widened, and that value minus one.
const double omega = static_cast<double>(1.8f);
const double omegaMinusOne = omega - 1.0;
const double reciprocalOfCount[5] = {0.0, 1.0 / 1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0};

// Per instruction set: F holds W floats, D holds W doubles.
template <int W>
struct Lanes;

#if defined(__SSE2__)
template <>
struct Lanes<2> {
    typedef __m128 F;  // the low two lanes are used
    typedef __m128d D;
    static F gather(const float* const* rows, int32_t t, int32_t offset) {
        return _mm_unpacklo_ps(_mm_load_ss(rows[0] + t + offset), _mm_load_ss(rows[1] + t - 1 + offset));
    }
    // Lanes moved one place up, lane 0 taking x.
    static F shiftIn(F v, float x) { return _mm_unpacklo_ps(_mm_set_ss(x), v); }
    // Lanes moved one place down, the last lane taking x.
    static F shiftOut(F v, float x) { return _mm_unpacklo_ps(_mm_shuffle_ps(v, v, 1), _mm_set_ss(x)); }
    static void store(float* const* rows, int32_t t, F v) {
        _mm_store_ss(rows[0] + t, v);
        _mm_store_ss(rows[1] + t - 1, _mm_shuffle_ps(v, v, 1));
    }
    static D widen(F v) { return _mm_cvtps_pd(v); }
    static F narrow(D v) { return _mm_cvtpd_ps(v); }
    static D broadcast(double x) { return _mm_set1_pd(x); }
    static D zero() { return _mm_setzero_pd(); }
    static D set(const double* x) { return _mm_loadu_pd(x); }
    static D add(D a, D b) { return _mm_add_pd(a, b); }
    static D sub(D a, D b) { return _mm_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm_mul_pd(a, b); }
};
#else
// Without vector instructions the lanes are plain pairs.
template <>
struct Lanes<2> {
    struct F { float lane[2]; };
    struct D { double lane[2]; };
    static F gather(const float* const* rows, int32_t t, int32_t offset) {
        return F{{rows[0][t + offset], rows[1][t - 1 + offset]}};
    }
    static F shiftIn(F v, float x) { return F{{x, v.lane[0]}}; }
    static F shiftOut(F v, float x) { return F{{v.lane[1], x}}; }
    static void store(float* const* rows, int32_t t, F v) {
        rows[0][t] = v.lane[0];
        rows[1][t - 1] = v.lane[1];
    }
    static D widen(F v) { return D{{v.lane[0], v.lane[1]}}; }
    static F narrow(D v) { return F{{static_cast<float>(v.lane[0]), static_cast<float>(v.lane[1])}}; }
    static D broadcast(double x) { return D{{x, x}}; }
    static D zero() { return D{{0.0, 0.0}}; }
    static D set(const double* x) { return D{{x[0], x[1]}}; }
    static D add(D a, D b) { return D{{a.lane[0] + b.lane[0], a.lane[1] + b.lane[1]}}; }
    static D sub(D a, D b) { return D{{a.lane[0] - b.lane[0], a.lane[1] - b.lane[1]}}; }
    static D mul(D a, D b) { return D{{a.lane[0] * b.lane[0], a.lane[1] * b.lane[1]}}; }
};
#endif

#if defined(__AVX2__)
template <>
struct Lanes<4> {
    typedef __m128 F;
    typedef __m256d D;
    static F gather(const float* const* rows, int32_t t, int32_t offset) {
        return _mm_setr_ps(rows[0][t + offset], rows[1][t - 1 + offset], rows[2][t - 2 + offset],
                           rows[3][t - 3 + offset]);
    }
    static F shiftIn(F v, float x) { return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), _mm_set_ss(x)); }
    static F shiftOut(F v, float x) {
        return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(_mm_set_ss(x)), _mm_castps_si128(v), 4));
    }
    static void store(float* const* rows, int32_t t, F v) {
        _mm_store_ss(rows[0] + t, v);
        *reinterpret_cast<int*>(rows[1] + t - 1) = _mm_extract_ps(v, 1);
        *reinterpret_cast<int*>(rows[2] + t - 2) = _mm_extract_ps(v, 2);
        *reinterpret_cast<int*>(rows[3] + t - 3) = _mm_extract_ps(v, 3);
    }
    static D widen(F v) { return _mm256_cvtps_pd(v); }
    static F narrow(D v) { return _mm256_cvtpd_ps(v); }
    static D broadcast(double x) { return _mm256_set1_pd(x); }
    static D zero() { return _mm256_setzero_pd(); }
    static D set(const double* x) { return _mm256_loadu_pd(x); }
    static D add(D a, D b) { return _mm256_add_pd(a, b); }
    static D sub(D a, D b) { return _mm256_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm256_mul_pd(a, b); }
};
#endif

// One node, with its neighbours taken as relaxSweep takes them.
inline void relaxNode(float* row, const float* up, const float* down, const float* rhs, int32_t j, int32_t n,
                      double h) {
    double sum = 0.0;
    int count = 0;
    if (up) { sum += up[j]; ++count; }
    if (down) { sum += down[j]; ++count; }
    if (j > 0) { sum += row[j - 1]; ++count; }
    if (j + 1 < n) { sum += row[j + 1]; ++count; }
    const double old = row[j];
    row[j] = static_cast<float>(((h * rhs[j] * h + sum) * reciprocalOfCount[count]) * omega - old * omegaMinusOne);
}

// Every node of step t of a visit, one at a time.
template <int W>
inline void relaxStepByNodes(const BandVisit& v, int32_t t, int32_t n, double h) {
    for (int32_t r = 0; r < v.rowCount; ++r) {
        const int32_t j = t - r;
        if (j < 0 || j >= n) continue;
        const float* up = r > 0 ? v.rows[r - 1] : v.above;
        const float* down = r + 1 < v.rowCount ? v.rows[r + 1] : v.below;
        relaxNode(v.rows[r], up, down, v.rhs[r], j, n, h);
    }
}

template <int W>
struct VisitState {
    typename Lanes<W>::F previous;  // U of the last step, rounded as stored
    typename Lanes<W>::F current;   // U of this step before relaxation
    typename Lanes<W>::D reciprocal;
};

// Steps [first, end) of the visits, all of whose nodes have four neighbours
// in the level's columns (first >= W, end <= n - 1).
template <int W>
inline void relaxInteriorSteps(const BandVisit* visits, int32_t visitCount, int32_t n, double h, int32_t first,
                               int32_t end) {
    typedef Lanes<W> L;
    typedef typename L::F F;
    typedef typename L::D D;
    VisitState<W> state[8];
    for (int32_t v = 0; v < visitCount; ++v) {
        const BandVisit& visit = visits[v];
        if (visit.rowCount != W) continue;
        state[v].previous = L::gather(visit.rows, first, -1);
        state[v].current = L::gather(visit.rows, first, 0);
        double reciprocal[W];
        for (int r = 0; r < W; ++r) reciprocal[r] = reciprocalOfCount[r == 0 && !visit.above ? 3 : 4];
        state[v].reciprocal = L::set(reciprocal);
    }
    const D hh = L::broadcast(h);
    const D omegaLanes = L::broadcast(omega);
    const D omegaMinusOneLanes = L::broadcast(omegaMinusOne);
    for (int32_t t = first; t < end; ++t) {
        for (int32_t v = 0; v < visitCount; ++v) {
            const BandVisit& visit = visits[v];
            if (visit.rowCount != W) {
                relaxStepByNodes<W>(visit, t, n, h);
                continue;
            }
            VisitState<W>& s = state[v];
            const F next = L::gather(visit.rows, t, 1);
            const F up = L::shiftIn(s.previous, visit.above ? visit.above[t] : 0.0f);
            const F down = L::shiftOut(next, visit.below[t - W + 1]);
            const D rhs = L::widen(L::gather(visit.rhs, t, 0));
            // A missing neighbour of the level's first row adds +0.0, which
            // leaves the sum as it is: the sum starts at +0.0 and is never -0.0.
            D sum = L::add(L::zero(), L::widen(up));
            sum = L::add(sum, L::widen(down));
            sum = L::add(sum, L::widen(s.previous));
            sum = L::add(sum, L::widen(next));
            const D old = L::widen(s.current);
            const D relaxed = L::sub(L::mul(L::mul(L::add(L::mul(L::mul(hh, rhs), hh), sum), s.reciprocal), omegaLanes),
                                     L::mul(old, omegaMinusOneLanes));
            const F stored = L::narrow(relaxed);
            L::store(visit.rows, t, stored);
            s.previous = stored;
            s.current = next;
        }
    }
}

template <int W>
void relaxSteps(const BandVisit* visits, int32_t visitCount, int32_t n, double h, int32_t firstStep,
                int32_t endStep) {
    // Steps that reach the first or last column go node by node.
    const int32_t interiorFirst = W;
    const int32_t interiorEnd = n - 1;
    int32_t t = firstStep;
    for (; t < endStep && t < interiorFirst; ++t)
        for (int32_t v = 0; v < visitCount; ++v) relaxStepByNodes<W>(visits[v], t, n, h);
    const int32_t end = endStep < interiorEnd ? endStep : interiorEnd;
    if (t < end) {
        relaxInteriorSteps<W>(visits, visitCount, n, h, t, end);
        t = end;
    }
    for (; t < endStep; ++t)
        for (int32_t v = 0; v < visitCount; ++v) relaxStepByNodes<W>(visits[v], t, n, h);
}

}  // namespace band
}  // namespace
