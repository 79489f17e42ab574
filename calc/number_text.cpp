// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/number_text.h"

#include <array>
#include <cassert>
#include <cmath>
#include <cstdint>
#include <limits>

namespace dose {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// value × 10 + digit, with each step rounded to Extended. While the running
// value is an integer below 2^64 every step is exact, so it is kept in an
// integer until a step could leave that range.
class DigitAccumulator {
public:
    void push(int digit) {
        if (!extended_) {
            if (integer_ <= (std::numeric_limits<std::uint64_t>::max() - 9) / 10) {
                integer_ = integer_ * 10 + static_cast<std::uint64_t>(digit);
                return;
            }
            extended_ = true;
            value_ = Extended(integer_);
        }
        value_ *= 10;
        value_ += digit;
    }
    Extended value() const { return extended_ ? value_ : Extended(integer_); }

private:
    bool extended_ = false;
    std::uint64_t integer_ = 0;
    Extended value_;
};

// The exponent stops growing after the digit that brings it to this bound.
constexpr int kExponentBound = 500;

// 2^64 - 2^10: a significand at or above it, with the value in [2^1023, 2^1024),
// lies within half a unit of 2^1024 once rounded to 53 bits.
constexpr std::uint64_t kDoubleOverflowSignificand = 0xFFFFFFFFFFFFFC00;

}  // namespace

std::optional<Extended> text_to_extended(std::string_view text, char decimal_separator) {
    std::size_t i = 0;
    const std::size_t n = text.size();
    const auto skip_blanks = [&] {
        while (i < n && text[i] == ' ') {
            ++i;
        }
    };

    skip_blanks();
    bool negative = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    DigitAccumulator digits;
    bool consumed = false;
    long long scale = 0;
    for (; i < n && is_digit(text[i]); ++i) {
        digits.push(text[i] - '0');
        consumed = true;
    }
    if (i < n && text[i] == decimal_separator) {
        ++i;
        consumed = true;
        for (; i < n && is_digit(text[i]); ++i) {
            digits.push(text[i] - '0');
            --scale;
        }
    }
    if (!consumed) {
        return std::nullopt;
    }

    if (i < n && (text[i] == 'E' || text[i] == 'e')) {
        ++i;
        bool negative_exponent = false;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            negative_exponent = text[i] == '-';
            ++i;
        }
        int exponent = 0;
        while (i < n && is_digit(text[i]) && exponent < kExponentBound) {
            exponent = exponent * 10 + (text[i] - '0');
            ++i;
        }
        scale += negative_exponent ? -exponent : exponent;
    }

    skip_blanks();
    if (i != n) {
        return std::nullopt;
    }

    Extended value = digits.value();
    // Infinity here or after scaling means an overflow happened on the way;
    // once infinite a value stays infinite, except where a tiny scale gives 0.
    if (boost::multiprecision::isinf(value)) {
        return std::nullopt;
    }
    value = scale_by_power_of_ten(value, scale);
    if (boost::multiprecision::isinf(value)) {
        return std::nullopt;
    }
    return negative ? Extended(-value) : value;
}

std::optional<double> round_to_double(const Extended& value) {
    if (boost::multiprecision::isinf(value)) {
        return std::nullopt;
    }
    if (value == 0) {
        return boost::multiprecision::signbit(value) ? -0.0 : 0.0;
    }
    const Decomposed d = decompose(value);
    const int unbiased = d.exponent + 63;  // value in [2^unbiased, 2^(unbiased + 1))
    if (unbiased > 1023 || (unbiased == 1023 && d.significand >= kDoubleOverflowSignificand)) {
        return std::nullopt;
    }
    double magnitude = 0;
    if (unbiased >= -1022) {
        // Normal: keep 53 of the 64 bits. A carry to 2^53 is still exact.
        const std::uint64_t kept = round_shifted(d.significand, 11);
        magnitude = std::ldexp(static_cast<double>(kept), d.exponent + 11);
    } else {
        // Subnormal: count in units of 2^-1074 directly, so that rounding happens once.
        const std::uint64_t units = round_shifted(d.significand, -(d.exponent + 1074));
        magnitude = std::ldexp(static_cast<double>(units), -1074);
    }
    return d.negative ? -magnitude : magnitude;
}

std::string extended_to_text(const Extended& value, char decimal_separator) {
    if (value == 0) {
        return "0";
    }
    const Decomposed d = decompose(value);
    const int unbiased = d.exponent + 63;
    // Decimal exponent estimate: log10(2) in 16-bit fixed point, 19728 / 2^16,
    // times the binary exponent. >> on a negative int rounds towards minus infinity.
    constexpr int kLog10Of2Fixed16 = 19728;
    constexpr int kFixed16Shift = 16;
    int x = ((unbiased * kLog10Of2Fixed16) >> kFixed16Shift) + 1;

    std::uint64_t integer = round_to_integer(scale_by_power_of_ten(abs(value), 18 - x));
    constexpr std::uint64_t kTenTo18 = 1'000'000'000'000'000'000;
    if (integer >= kTenTo18) {
        integer = round_to_integer(Extended(integer) / 10);
        ++x;
    }

    std::array<char, 18> all{};
    for (std::size_t k = all.size(); k-- > 0;) {
        all[k] = static_cast<char>('0' + integer % 10);
        integer /= 10;
    }

    // Fifteen significant digits, rounded half up on the sixteenth.
    std::string digits(all.data(), 15);
    if (all[15] >= '5') {
        std::size_t k = digits.size();
        while (k > 0 && digits[k - 1] == '9') {
            digits[--k] = '0';
        }
        if (k == 0) {
            digits.assign(1, '1');
            ++x;
        } else {
            ++digits[k - 1];
        }
    }
    while (digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
    }

    std::string text;
    if (d.negative) {
        text += '-';
    }
    if (x > 15 || x < -3) {
        text += digits[0];
        if (digits.size() > 1) {
            text += decimal_separator;
            text.append(digits, 1);
        }
        text += 'E';
        text += std::to_string(x - 1);
    } else if (x <= 0) {
        text += '0';
        text += decimal_separator;
        text.append(static_cast<std::size_t>(-x), '0');
        text += digits;
    } else {
        const auto whole = static_cast<std::size_t>(x);
        if (digits.size() <= whole) {
            text += digits;
            text.append(whole - digits.size(), '0');
        } else {
            text.append(digits, 0, whole);
            text += decimal_separator;
            text.append(digits, whole);
        }
    }
    return text;
}

}  // namespace dose
