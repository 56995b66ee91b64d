#pragma once
// The constants of one over-relaxation step, shared by the plain sweep and
// the band kernels so that both compute the same values bit for bit. They
// have internal linkage: the kernels built for a wider instruction set keep
// to their own copies.

namespace relaxation {

// The over-relaxation factor is the float 1.8 widened, and its companion is
// that value minus one, not the float 0.8.
constexpr double omega = static_cast<double>(1.8f);
constexpr double omegaMinusOne = omega - 1.0;

// 1 / c for a node with c neighbours, the same values as dividing each time.
constexpr double reciprocalOfCount[5] = {0.0, 1.0 / 1.0, 1.0 / 2.0, 1.0 / 3.0, 1.0 / 4.0};

}  // namespace relaxation
