#pragma once

#include <cstdint>

// Cosine and sine of whole fractions of a turn, from additions,
// multiplications and divisions alone: the C library's sin and cos differ in
// the last bit between runtimes, and the depth bytes must not.

struct UnitRoot {
    double cosine;
    double sine;
};

// cos and sin of 2 pi k / n, for n > 0 and any k; exact at the multiples of a
// quarter turn, within about an ulp elsewhere.
UnitRoot turnFraction(int64_t k, int64_t n);
