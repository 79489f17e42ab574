// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/extended.h"

#include <array>
#include <cassert>
#include <cstdlib>
#include <limits>
#include <utility>

namespace dose {

namespace {

// Stands for significand × 2^exponent, with the top bit of the significand set in every table
// entry. Ten, for example, is 0xA000000000000000 × 2^-60.
struct Binary {
    std::uint64_t significand;
    int exponent;
};

// Nearest 64-bit-significand values of the powers of ten, as significand and
// binary exponent, so that no decimal literal is ever rounded by a compiler or
// a library. scripts/gen_powers_of_ten.py produces them; the tests recompute
// each one from the exact integer.
constexpr std::array<Binary, 32> kUnits{{
    {0x8000000000000000, -63}, {0xA000000000000000, -60}, {0xC800000000000000, -57},
    {0xFA00000000000000, -54}, {0x9C40000000000000, -50}, {0xC350000000000000, -47},
    {0xF424000000000000, -44}, {0x9896800000000000, -40}, {0xBEBC200000000000, -37},
    {0xEE6B280000000000, -34}, {0x9502F90000000000, -30}, {0xBA43B74000000000, -27},
    {0xE8D4A51000000000, -24}, {0x9184E72A00000000, -20}, {0xB5E620F480000000, -17},
    {0xE35FA931A0000000, -14}, {0x8E1BC9BF04000000, -10}, {0xB1A2BC2EC5000000, -7},
    {0xDE0B6B3A76400000, -4},  {0x8AC7230489E80000, 0},   {0xAD78EBC5AC620000, 3},
    {0xD8D726B7177A8000, 6},   {0x878678326EAC9000, 10},  {0xA968163F0A57B400, 13},
    {0xD3C21BCECCEDA100, 16},  {0x84595161401484A0, 20},  {0xA56FA5B99019A5C8, 23},
    {0xCECB8F27F4200F3A, 26},  {0x813F3978F8940984, 30},  {0xA18F07D736B90BE5, 33},
    {0xC9F2C9CD04674EDF, 36},  {0xFC6F7C4045812296, 39},
}};

// Entry j is 10^(32·j). Together with the 32 units and the ten multiples of 512, these reach every
// power from 10^0 to 10^5119 using at most three factors.
constexpr std::array<Binary, 16> kThirtyTwos{{
    {0x8000000000000000, -63},
    {0x9DC5ADA82B70B59E, 43},
    {0xC2781F49FFCFA6D5, 149},
    {0xEFB3AB16C59B14A3, 255},
    {0x93BA47C980E98CE0, 362},
    {0xB616A12B7FE617AA, 468},
    {0xE070F78D3927556B, 574},
    {0x8A5296FFE33CC930, 681},
    {0xAA7EEBFB9DF9DE8E, 787},
    {0xD226FC195C6A2F8C, 893},
    {0x81842F29F2CCE376, 1000},
    {0x9FA42700DB900AD2, 1106},
    {0xC4C5E310AEF8AA17, 1212},
    {0xF28A9C07E9B09C59, 1318},
    {0x957A4AE1EBF7F3D4, 1425},
    {0xB83ED8DC0795A262, 1531},
}};

constexpr std::array<Binary, 10> k512s{{
    {0x8000000000000000, -63},
    {0xE319A0AEA60E91C7, 1637},
    {0xC976758681750C17, 3338},
    {0xB2B8353B3993A7E4, 5039},
    {0x9E8B3B5DC53D5DE5, 6740},
    {0x8CA554C020A1F0A6, 8441},
    {0xF9895D25D88B5A8B, 10141},
    {0xDD5DC8A2BF27F3F8, 11842},
    {0xC46052028A20979B, 13543},
    {0xAE3511626ED559F0, 15244},
}};

template <std::size_t N>
std::array<Extended, N> expand(const std::array<Binary, N>& table) {
    std::array<Extended, N> values;
    for (std::size_t i = 0; i < N; ++i) {
        // No rounding happens here: 64 bits fit the significand of Extended, so the table's bits
        // arrive unchanged.
        values[i] = make_extended(table[i].significand, table[i].exponent);
    }
    return values;
}

// Built on first use, so that start-up does not pay for them.
const std::array<Extended, 32>& units() {
    static const auto values = expand(kUnits);
    return values;
}
const std::array<Extended, 16>& thirty_twos() {
    static const auto values = expand(kThirtyTwos);
    return values;
}
const std::array<Extended, 10>& five_twelves() {
    static const auto values = expand(k512s);
    return values;
}

}  // namespace

Extended make_extended(std::uint64_t significand, int exponent) {
    return ldexp(Extended(significand), exponent);
}

Decomposed decompose(const Extended& value) {
    assert(value != 0 && boost::multiprecision::isfinite(value));
    int exponent = 0;
    // Scaling the fraction by 2^64 gives an integer in [2^63, 2^64), so the conversion loses
    // nothing and the top bit is set; taking 64 off the exponent makes up for it. For 1 the
    // fraction is 0.5 and the exponent 1, which gives 2^63 × 2^-63.
    const Extended fraction = frexp(abs(value), &exponent);  // in [0.5, 1)
    const auto significand = ldexp(fraction, 64).convert_to<std::uint64_t>();
    return {value < 0, significand, exponent - 64};
}

// at() throws for an index outside the table, and a negative n becomes a huge size_t, so it is
// rejected as well.
const Extended& power_of_ten_units(int n) { return units().at(static_cast<std::size_t>(n)); }
const Extended& power_of_ten_thirty_twos(int j) {
    return thirty_twos().at(static_cast<std::size_t>(j));
}
const Extended& power_of_ten_512s(int m) { return five_twelves().at(static_cast<std::size_t>(m)); }

Extended scale_by_power_of_ten(Extended value, long long s) {
    if (s == 0) {
        return value;
    }
    // The negation is done in unsigned arithmetic because negating the smallest long long would
    // overflow.
    const unsigned long long k =
        s < 0 ? 0ULL - static_cast<unsigned long long>(s) : static_cast<unsigned long long>(s);
    // This bound also protects the table lookup below: 5119 / 512 is 9, the last of the ten
    // entries, and 5120 would index past it.
    if (k >= 5120) {
        return s > 0 ? Extended(std::numeric_limits<Extended>::infinity()) : Extended(0);
    }
    // An index of 0 is the factor 1, which is skipped.
    const std::pair<std::size_t, const Extended*> factors[] = {
        {k % 32, units().data()},
        {(k / 32) % 16, thirty_twos().data()},
        {k / 512, five_twelves().data()},
    };
    // For s = 1000 the indexes are 8, 15 and 1, since 8 + 480 + 512 = 1000. The steps run from the
    // smallest factor to the largest, and as each one rounds, changing their order could change
    // the last bit of the result.
    for (const auto& [index, table] : factors) {
        if (index == 0) {
            continue;
        }
        if (s > 0) {
            value *= table[index];
        } else {
            // Dividing by the positive power avoids a rounded reciprocal: powers up to 10^27 are
            // exact in 64 bits, while 10^-1 is not.
            value /= table[index];
        }
    }
    return value;
}

std::uint64_t round_shifted(std::uint64_t significand, int shift) {
    assert(shift > 0);
    if (shift > 64) {
        return 0;  // below one half
    }
    // Handled apart because shifting a 64-bit integer by 64 is undefined in C++.
    if (shift == 64) {
        // In [0.5, 1): exactly one half rounds to the even zero.
        return significand > (std::uint64_t{1} << 63) ? 1 : 0;
    }
    const std::uint64_t quotient = significand >> shift;
    const std::uint64_t remainder = significand & ((std::uint64_t{1} << shift) - 1);
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    // A tie goes up only from an odd quotient: 5 shifted by 1 is 2.5 and gives 2, while 7 shifted
    // by 1 is 3.5 and gives 4. The increment cannot overflow, since a shift of at least 1 leaves
    // the quotient below 2^63.
    const bool up = remainder > half || (remainder == half && (quotient & 1) != 0);
    return quotient + (up ? 1 : 0);
}

std::uint64_t round_to_integer(const Extended& value) {
    // Zero has to leave here, as decompose() requires a non-zero value.
    if (value == 0) {
        return 0;
    }
    const Decomposed d = decompose(value);
    assert(!d.negative && d.exponent <= 0);
    // An exponent of 0 means the value is already an integer of at least 2^63, and round_shifted()
    // does not take a shift of 0. A value of 2^64 or more would have a positive exponent, which
    // the assertion excludes.
    return d.exponent == 0 ? d.significand : round_shifted(d.significand, -d.exponent);
}

}  // namespace dose
