// SPDX-License-Identifier: GPL-3.0-or-later
// Extended-precision arithmetic used by the dose rules: a binary floating-point
// type with a 64-bit significand and the exponent range of the 80-bit format,
// rounding every +, -, *, / to nearest with ties to even. It is built on
// Boost.Multiprecision so that it behaves the same on every platform, whether
// or not the hardware has an 80-bit type.
#pragma once

#include <boost/multiprecision/cpp_bin_float.hpp>

#include <cstdint>

namespace dose {

using Extended = boost::multiprecision::cpp_bin_float_double_extended;

// significand × 2^exponent; exact for every significand (it has at most 64 bits).
Extended make_extended(std::uint64_t significand, int exponent);

// A finite non-zero value split as (-1)^negative × significand × 2^exponent
// with the top bit of the significand set.
struct Decomposed {
    bool negative;
    std::uint64_t significand;
    int exponent;
};
Decomposed decompose(const Extended& value);

// The nearest Extended values to 10^n for n in [0, 32), 10^(32·j) for j in
// [0, 16) and 10^(512·m) for m in [0, 10).
const Extended& power_of_ten_units(int n);
const Extended& power_of_ten_thirty_twos(int j);
const Extended& power_of_ten_512s(int m);

// Multiplies (s > 0) or divides (s < 0) a non-negative value by 10^|s| in three
// rounded steps: 10^(|s| mod 32), 10^(32·((|s| div 32) mod 16)) and
// 10^(512·(|s| div 512)), skipping any factor equal to 1. |s| >= 5120 gives
// infinity for s > 0 and zero for s < 0.
Extended scale_by_power_of_ten(Extended value, long long s);

// Rounds significand × 2^-shift (shift > 0) to the nearest integer, ties to even.
std::uint64_t round_shifted(std::uint64_t significand, int shift);

// Rounds 0 <= value < 2^64 to the nearest integer, ties to even.
std::uint64_t round_to_integer(const Extended& value);

}  // namespace dose
