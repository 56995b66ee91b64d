#pragma once
// The band relaxation for a given number of lanes, included by one source
// file per instruction set. Everything here has internal linkage and uses no
// library function, so that code built for a wider instruction set cannot
// stand in for a function that other code calls on any processor.

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "depth/fast/band_relaxation.h"
#include "depth/relaxation_constants.h"

namespace {
namespace band {

using relaxation::omega;
using relaxation::omegaMinusOne;
using relaxation::reciprocalOfCount;

// Per instruction set: F holds W floats, D holds W doubles.
template <int W>
struct Lanes;

// BAND_LANES_AS_PLAIN_PAIRS, defined by the file that includes this one,
// builds the two lanes as plain pairs even where SSE2 is there, so that the
// path of processors without it is in every program and tested too.
#if defined(__SSE2__) && !defined(BAND_LANES_AS_PLAIN_PAIRS)
constexpr const char* laneType = "SSE2";

template <>
struct Lanes<2> {
    typedef __m128 F;  // the low two lanes are used
    typedef __m128d D;
    static F load(const float* slot) { return _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(slot))); }
    // Lanes moved one place up, lane 0 taking x.
    static F shiftIn(F v, float x) { return _mm_unpacklo_ps(_mm_set_ss(x), v); }
    // Lanes moved one place down, the last lane taking x.
    static F shiftOut(F v, float x) { return _mm_unpacklo_ps(_mm_shuffle_ps(v, v, 1), _mm_set_ss(x)); }
    static void store(float* slot, F v) { _mm_store_sd(reinterpret_cast<double*>(slot), _mm_castps_pd(v)); }
    // Lanes [first, end) of v, the others of kept.
    static F keepLanes(F v, F kept, int32_t first, int32_t end) {
        auto in = [&](int32_t lane) { return lane >= first && lane < end ? -1 : 0; };
        const __m128 mask = _mm_castsi128_ps(_mm_set_epi32(0, 0, in(1), in(0)));
        return _mm_or_ps(_mm_and_ps(mask, v), _mm_andnot_ps(mask, kept));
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
constexpr const char* laneType = "plain pairs";

template <>
struct Lanes<2> {
    struct F {
        float lane[2];
    };
    struct D {
        double lane[2];
    };
    static F load(const float* slot) { return F{{slot[0], slot[1]}}; }
    static F shiftIn(F v, float x) { return F{{x, v.lane[0]}}; }
    static F shiftOut(F v, float x) { return F{{v.lane[1], x}}; }
    static void store(float* slot, F v) {
        slot[0] = v.lane[0];
        slot[1] = v.lane[1];
    }
    static F keepLanes(F v, F kept, int32_t first, int32_t end) {
        for (int32_t lane = 0; lane < 2; ++lane)
            if (lane < first || lane >= end) v.lane[lane] = kept.lane[lane];
        return v;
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
    static F load(const float* slot) { return _mm_loadu_ps(slot); }
    // Lanes count from the register's low end. Lane i takes lane i - 1: a
    // byte shift toward the high end; then lane 0 takes x.
    static F shiftIn(F v, float x) {
        return _mm_move_ss(_mm_castsi128_ps(_mm_slli_si128(_mm_castps_si128(v), 4)), _mm_set_ss(x));
    }
    // Lane i takes lane i + 1: alignr takes the pair (x above v) from byte 4
    // on, so x's lane 0 lands in lane 3.
    static F shiftOut(F v, float x) {
        return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(_mm_set_ss(x)), _mm_castps_si128(v), 4));
    }
    static void store(float* slot, F v) { _mm_storeu_ps(slot, v); }
    static F keepLanes(F v, F kept, int32_t first, int32_t end) {
        auto in = [&](int32_t lane) { return lane >= first && lane < end ? -1 : 0; };
        return _mm_blendv_ps(kept, v, _mm_castsi128_ps(_mm_set_epi32(in(3), in(2), in(1), in(0))));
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

#if defined(__AVX512F__) && defined(__AVX512VL__)
template <>
struct Lanes<8> {
    typedef __m256 F;
    typedef __m512d D;
    static F load(const float* slot) { return _mm256_loadu_ps(slot); }
    // alignr takes eight lanes from the pair (high above low) from lane k on:
    // from lane 7 of (v above x) gives x in lane 0 and v's lane i - 1 in lane i.
    static F shiftIn(F v, float x) {
        return _mm256_castsi256_ps(
            _mm256_alignr_epi32(_mm256_castps_si256(v), _mm256_castps_si256(_mm256_set1_ps(x)), 7));
    }
    // From lane 1 of (x above v): v's lane i + 1 in lane i, x in lane 7.
    static F shiftOut(F v, float x) {
        return _mm256_castsi256_ps(
            _mm256_alignr_epi32(_mm256_castps_si256(_mm256_set1_ps(x)), _mm256_castps_si256(v), 1));
    }
    static void store(float* slot, F v) { _mm256_storeu_ps(slot, v); }
    static F keepLanes(F v, F kept, int32_t first, int32_t end) {
        const __mmask8 lanes = static_cast<__mmask8>(((1u << end) - 1) & ~((1u << first) - 1));
        return _mm256_mask_blend_ps(lanes, kept, v);
    }
    // The zero-masked forms with every lane kept: the plain ones start from an
    // undefined register that GCC 12 warns about.
    static D widen(F v) { return _mm512_maskz_cvtps_pd(0xff, v); }
    static F narrow(D v) { return _mm512_maskz_cvtpd_ps(0xff, v); }
    static D broadcast(double x) { return _mm512_set1_pd(x); }
    static D zero() { return _mm512_setzero_pd(); }
    static D set(const double* x) { return _mm512_loadu_pd(x); }
    static D add(D a, D b) { return _mm512_add_pd(a, b); }
    static D sub(D a, D b) { return _mm512_sub_pd(a, b); }
    static D mul(D a, D b) { return _mm512_mul_pd(a, b); }
};
#endif

// Step t of a visit node by node, with the neighbours relaxGridSweep takes:
// for the level's last row, a band of one row.
template <int W>
inline void relaxStepByNodes(const BandVisit& v, int32_t t, BandColumns columns, double h) {
    // Row r, column j lies in slot j + 1 + r, lane r (depth/fast/band_relaxation.h),
    // the columns beside the band's in slots r and count + 1 + r.
    auto at = [](int32_t r, int32_t j) { return (j + 1 + r) * W + r; };
    const int32_t n = columns.count;
    for (int32_t r = 0; r < v.rows; ++r) {
        const int32_t j = t - r;
        if (j < 0 || j >= n) continue;
        const int32_t levelColumn = columns.first + j;
        double sum = 0.0;
        int count = 0;
        if (r > 0) {
            sum += v.u[at(r - 1, j)];
            ++count;
        } else if (v.above) {
            sum += v.above[at(W - 1, j)];
            ++count;
        }
        if (r + 1 < v.rows) {
            sum += v.u[at(r + 1, j)];
            ++count;
        } else if (v.below) {
            sum += v.below[at(0, j)];
            ++count;
        }
        if (levelColumn > 0) {
            sum += v.u[at(r, j - 1)];
            ++count;
        }
        if (levelColumn + 1 < columns.levelSide) {
            sum += v.u[at(r, j + 1)];
            ++count;
        }
        float& node = v.u[at(r, j)];
        const double old = node;
        node = static_cast<float>(((h * v.f[at(r, j)] * h + sum) * reciprocalOfCount[count]) * omega -
                                  old * omegaMinusOne);
    }
}

template <int W>
struct VisitState {
    typename Lanes<W>::F previous;  // slot t: U of the last step, as stored
    typename Lanes<W>::D current;   // slot t + 1 widened: U of this step before relaxation
    typename Lanes<W>::D reciprocal;
};

// Step t of a band of W rows whose nodes all have four neighbours in the
// level's columns (W <= t <= n - 2); s holds slots t and t + 1.
//
// Lane r relaxes row r at column c = t - r, in slot t + 1. Its neighbours:
// row r at c - 1 is lane r of slot t, at c + 1 lane r of slot t + 2; row
// r - 1 at c is lane r - 1 of slot t, and row r + 1 at c is lane r + 1 of
// slot t + 2. So `up` is slot t moved one lane up, lane 0 taking the band
// above's last row at column t (its slot t + W); `down` is slot t + 2 moved
// one lane down, the last lane taking the band below's first row at column
// t - W + 1 (its slot t - W + 2).
//
// A band of W rows always has a band below: the level's last row is a band
// of its own (of one row), which goes node by node. So `below` is never null
// here.
// The relaxed values of step t's lanes, given the band above's last row and
// the band below's first row at the columns of the first and last lane.
template <int W>
inline typename Lanes<W>::F relaxLanes(const BandVisit& v, VisitState<W>& s, int32_t t, typename Lanes<W>::D hh,
                                       float aboveLast, float belowFirst, typename Lanes<W>::D reciprocal) {
    typedef Lanes<W> L;
    typedef typename L::F F;
    typedef typename L::D D;
    const F next = L::load(v.u + (t + 2) * W);
    const F up = L::shiftIn(s.previous, aboveLast);
    const F down = L::shiftOut(next, belowFirst);
    const D right = L::widen(next);
    const D rhs = L::widen(L::load(v.f + (t + 1) * W));
    D sum = L::add(L::zero(), L::widen(up));
    sum = L::add(sum, L::widen(down));
    sum = L::add(sum, L::widen(s.previous));
    sum = L::add(sum, right);
    const D relaxed = L::sub(L::mul(L::mul(L::add(L::mul(L::mul(hh, rhs), hh), sum), reciprocal), L::broadcast(omega)),
                             L::mul(s.current, L::broadcast(omegaMinusOne)));
    s.current = right;
    return L::narrow(relaxed);
}

template <int W>
inline void relaxInteriorStep(const BandVisit& v, VisitState<W>& s, int32_t t, typename Lanes<W>::D hh) {
    // A missing neighbour of the level's first row adds +0.0, which leaves
    // the sum as it is: the sum starts at +0.0 and is never -0.0.
    const typename Lanes<W>::F stored = relaxLanes<W>(v, s, t, hh, v.above ? v.above[(t + W) * W + W - 1] : 0.0f,
                                                      v.below[(t - W + 2) * W], s.reciprocal);
    Lanes<W>::store(v.u + (t + 1) * W, stored);
    s.previous = stored;
}

// Step t of a band of W rows that reaches the band's first or last column
// (t < W or t > n - 2), in vector registers as the interior steps. A
// neighbour beyond the level's first or last column lies in a slot outside
// the level's columns, which holds +0.0 (clearBandPadding,
// depth/fast/pipelined_relaxation.cpp) and so adds nothing, as a missing
// neighbour of the first row does; a band of only some columns finds the
// columns beside them there instead. Each node divides by the count of the
// neighbours it has (`reciprocal`). Lanes that hold no node of this step keep
// what their slot holds.
template <int W>
inline void relaxEdgeStep(const BandVisit& v, VisitState<W>& s, int32_t t, int32_t n, typename Lanes<W>::D hh,
                          typename Lanes<W>::D reciprocal) {
    typedef Lanes<W> L;
    // Lane r holds column t - r: nodes are the lanes [firstNode, endNode).
    const int32_t firstNode = t - n + 1 > 0 ? t - n + 1 : 0;
    const int32_t endNode = t + 1 < W ? t + 1 : W;
    // The band above's last row and the band below's first row are read only
    // where lane 0 or lane W - 1 holds a node, whose column they share.
    const float aboveLast = v.above && firstNode == 0 ? v.above[(t + W) * W + W - 1] : 0.0f;
    const float belowFirst = endNode == W ? v.below[(t - W + 2) * W] : 0.0f;
    float* slot = v.u + (t + 1) * W;
    const typename L::F kept = L::load(slot);
    const typename L::F stored =
        L::keepLanes(relaxLanes<W>(v, s, t, hh, aboveLast, belowFirst, reciprocal), kept, firstNode, endNode);
    L::store(slot, stored);
    s.previous = stored;
}

// 1 / count for the lanes of the edge steps, count the neighbours each
// lane's node has: [level's first row or not][step t for t < W, W + t - (n - 1)
// for t > n - 2], n the band's columns.
template <int W>
struct EdgeReciprocals {
    typename Lanes<W>::D of[2][2 * W];

    explicit EdgeReciprocals(BandColumns columns) {
        const int32_t n = columns.count;
        const int32_t last = columns.levelSide - 1;
        for (int32_t firstRow = 0; firstRow < 2; ++firstRow) {
            for (int32_t e = 0; e < 2 * W; ++e) {
                const int32_t t = e < W ? e : n - 1 + (e - W);
                double reciprocal[W];
                for (int32_t r = 0; r < W; ++r) {
                    const int32_t j = columns.first + t - r;
                    const int count = 4 - (r == 0 && firstRow ? 1 : 0) - (j == 0 ? 1 : 0) - (j == last ? 1 : 0);
                    reciprocal[r] = reciprocalOfCount[count > 0 ? count : 1];
                }
                of[firstRow][e] = Lanes<W>::set(reciprocal);
            }
        }
    }

    typename Lanes<W>::D at(const BandVisit& v, int32_t t, int32_t n) const {
        return of[v.above ? 0 : 1][t < W ? t : W + t - (n - 1)];
    }
};

// The steps [first, end) of V visits, V fixed so that each visit's state
// can stay in registers.
template <int W, int V>
void relaxVisitSteps(const BandVisit* visits, BandColumns columns, double h, int32_t first, int32_t end) {
    typedef Lanes<W> L;
    VisitState<W> state[V];
    for (int v = 0; v < V; ++v) {
        double reciprocal[W];
        for (int r = 0; r < W; ++r) reciprocal[r] = reciprocalOfCount[r == 0 && !visits[v].above ? 3 : 4];
        state[v].reciprocal = L::set(reciprocal);
        state[v].previous = L::load(visits[v].u + first * W);
        state[v].current = L::widen(L::load(visits[v].u + (first + 1) * W));
    }
    const int32_t n = columns.count;
    const EdgeReciprocals<W> edges(columns);
    const typename L::D hh = L::broadcast(h);
    auto edgeSteps = [&](int32_t from, int32_t to) {
        for (int32_t t = from; t < to; ++t) {
            for (int v = 0; v < V; ++v) {
                if (visits[v].rows == W) {
                    relaxEdgeStep<W>(visits[v], state[v], t, n, hh, edges.at(visits[v], t, n));
                } else {
                    relaxStepByNodes<W>(visits[v], t, columns, h);
                }
            }
        }
    };
    // Steps W .. n - 2 reach neither the band's first nor its last column, nor
    // so the level's. The loop
    // over the visits is unrolled so that their states stay in registers.
    auto clamp = [](int32_t x, int32_t low, int32_t high) { return x < low ? low : (x > high ? high : x); };
    const int32_t interiorFirst = clamp(W, first, end);
    const int32_t interiorEnd = clamp(n - 1, interiorFirst, end);
    edgeSteps(first, interiorFirst);
    for (int32_t t = interiorFirst; t < interiorEnd; ++t) {
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) {
            if (visits[v].rows == W) {
                relaxInteriorStep<W>(visits[v], state[v], t, hh);
            } else {
                relaxStepByNodes<W>(visits[v], t, columns, h);
            }
        }
    }
    edgeSteps(interiorEnd, end);
}

template <int W>
void relaxSteps(const BandVisit* visits, int32_t visitCount, BandColumns columns, double h, int32_t firstStep,
                int32_t endStep) {
    switch (visitCount) {
        case 1:
            relaxVisitSteps<W, 1>(visits, columns, h, firstStep, endStep);
            break;
        case 2:
            relaxVisitSteps<W, 2>(visits, columns, h, firstStep, endStep);
            break;
        case 3:
            relaxVisitSteps<W, 3>(visits, columns, h, firstStep, endStep);
            break;
        case 4:
            relaxVisitSteps<W, 4>(visits, columns, h, firstStep, endStep);
            break;
        case 5:
            relaxVisitSteps<W, 5>(visits, columns, h, firstStep, endStep);
            break;
        case 6:
            relaxVisitSteps<W, 6>(visits, columns, h, firstStep, endStep);
            break;
        case 7:
            relaxVisitSteps<W, 7>(visits, columns, h, firstStep, endStep);
            break;
        case 8:
            relaxVisitSteps<W, 8>(visits, columns, h, firstStep, endStep);
            break;
        default:
            for (int32_t t = firstStep; t < endStep; ++t)
                for (int32_t v = 0; v < visitCount; ++v) relaxStepByNodes<W>(visits[v], t, columns, h);
            break;
    }
}

// Slot s, lane r of a band buffer holds column s - 1 - r of row r.
template <int W>
void takeNodes(const float* rowU, const float* rowF, int32_t r, int32_t firstColumn, int32_t endColumn, float* bandU,
               float* bandF) {
    for (int32_t j = firstColumn; j < endColumn; ++j) {
        bandU[(j + 1 + r) * W + r] = rowU[j];
        bandF[(j + 1 + r) * W + r] = rowF[j];
    }
}

template <int W>
void giveBackNodes(const float* bandU, int32_t r, int32_t firstColumn, int32_t endColumn, float* rowU) {
    for (int32_t j = firstColumn; j < endColumn; ++j) rowU[j] = bandU[(j + 1 + r) * W + r];
}

// W consecutive slots of a band of W rows at once, where the instruction set
// transposes W rows of W floats: loading row r from column s - 1 - r and
// transposing gives slots s .. s + W - 1, and the way back is the same.
template <int W>
struct SlotBlocks {
    static constexpr bool available = false;
    static void take(const float* const*, int32_t, float*) {}
    static void giveBack(const float*, int32_t, float* const*) {}
};

#if defined(__AVX2__)
template <>
struct SlotBlocks<4> {
    static constexpr bool available = true;
    static void take(const float* const* rows, int32_t s, float* band) {
        __m128 a0 = _mm_loadu_ps(rows[0] + s - 1);
        __m128 a1 = _mm_loadu_ps(rows[1] + s - 2);
        __m128 a2 = _mm_loadu_ps(rows[2] + s - 3);
        __m128 a3 = _mm_loadu_ps(rows[3] + s - 4);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _mm_storeu_ps(band + s * 4, a0);
        _mm_storeu_ps(band + (s + 1) * 4, a1);
        _mm_storeu_ps(band + (s + 2) * 4, a2);
        _mm_storeu_ps(band + (s + 3) * 4, a3);
    }
    static void giveBack(const float* band, int32_t s, float* const* rows) {
        __m128 a0 = _mm_loadu_ps(band + s * 4);
        __m128 a1 = _mm_loadu_ps(band + (s + 1) * 4);
        __m128 a2 = _mm_loadu_ps(band + (s + 2) * 4);
        __m128 a3 = _mm_loadu_ps(band + (s + 3) * 4);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _mm_storeu_ps(rows[0] + s - 1, a0);
        _mm_storeu_ps(rows[1] + s - 2, a1);
        _mm_storeu_ps(rows[2] + s - 3, a2);
        _mm_storeu_ps(rows[3] + s - 4, a3);
    }
};
#endif

#if defined(__AVX512F__) && defined(__AVX512VL__)
template <>
struct SlotBlocks<8> {
    static constexpr bool available = true;
    // Eight rows of eight floats in place: row k becomes what was column k.
    static void transpose(__m256 (&a)[8]) {
        __m256 pairs[8];
        for (int k = 0; k < 8; k += 2) {
            pairs[k] = _mm256_unpacklo_ps(a[k], a[k + 1]);
            pairs[k + 1] = _mm256_unpackhi_ps(a[k], a[k + 1]);
        }
        __m256 quads[8];
        for (int k = 0; k < 8; k += 4) {
            quads[k] = _mm256_shuffle_ps(pairs[k], pairs[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
            quads[k + 1] = _mm256_shuffle_ps(pairs[k], pairs[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
            quads[k + 2] = _mm256_shuffle_ps(pairs[k + 1], pairs[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
            quads[k + 3] = _mm256_shuffle_ps(pairs[k + 1], pairs[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
        }
        for (int k = 0; k < 4; ++k) {
            a[k] = _mm256_permute2f128_ps(quads[k], quads[k + 4], 0x20);
            a[k + 4] = _mm256_permute2f128_ps(quads[k], quads[k + 4], 0x31);
        }
    }
    static void take(const float* const* rows, int32_t s, float* band) {
        __m256 a[8];
        for (int r = 0; r < 8; ++r) a[r] = _mm256_loadu_ps(rows[r] + s - 1 - r);
        transpose(a);
        for (int k = 0; k < 8; ++k) _mm256_storeu_ps(band + (s + k) * 8, a[k]);
    }
    static void giveBack(const float* band, int32_t s, float* const* rows) {
        __m256 a[8];
        for (int k = 0; k < 8; ++k) a[k] = _mm256_loadu_ps(band + (s + k) * 8);
        transpose(a);
        for (int r = 0; r < 8; ++r) _mm256_storeu_ps(rows[r] + s - 1 - r, a[r]);
    }
};
#endif

// Slots W .. n - 3 hold only columns of a band of W rows, and go W at a time
// where SlotBlocks can; the others node by node.
template <int W>
void takeBand(const float* const* rowsU, const float* const* rowsF, int32_t rows, int32_t n, float* bandU,
              float* bandF) {
    const int32_t endSlot = n - 2;
    if (!SlotBlocks<W>::available || rows != W || endSlot - W < W) {
        for (int32_t r = 0; r < rows; ++r) takeNodes<W>(rowsU[r], rowsF[r], r, 0, n, bandU, bandF);
        return;
    }
    int32_t s = W;
    for (; s + W <= endSlot; s += W) {
        SlotBlocks<W>::take(rowsU, s, bandU);
        SlotBlocks<W>::take(rowsF, s, bandF);
    }
    // Columns before slot W and from slot s on, per row.
    for (int32_t r = 0; r < W; ++r) {
        takeNodes<W>(rowsU[r], rowsF[r], r, 0, W - 1 - r, bandU, bandF);
        takeNodes<W>(rowsU[r], rowsF[r], r, s - 1 - r, n, bandU, bandF);
    }
}

template <int W>
void giveBackBand(const float* bandU, int32_t rows, int32_t n, float* const* rowsU) {
    const int32_t endSlot = n - 2;
    if (!SlotBlocks<W>::available || rows != W || endSlot - W < W) {
        for (int32_t r = 0; r < rows; ++r) giveBackNodes<W>(bandU, r, 0, n, rowsU[r]);
        return;
    }
    int32_t s = W;
    for (; s + W <= endSlot; s += W) SlotBlocks<W>::giveBack(bandU, s, rowsU);
    for (int32_t r = 0; r < W; ++r) {
        giveBackNodes<W>(bandU, r, 0, W - 1 - r, rowsU[r]);
        giveBackNodes<W>(bandU, r, s - 1 - r, n, rowsU[r]);
    }
}

}  // namespace band
}  // namespace
