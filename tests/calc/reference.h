// SPDX-License-Identifier: GPL-3.0-or-later
// A second, straightforward implementation of the dose rules on the hardware's
// 80-bit long double, with the floating-point exception flags telling when a
// conversion overflowed. Only meaningful where long double has a 64-bit
// significand (x86 and x86-64 with the x87 unit).
#pragma once

#include <cfenv>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "calc/dose.h"

// Calculates dose outcomes in long double: the two public calculations hand their factor to
// calculate_with, which reads both texts through field and parse, multiplies, and writes the
// product with format. Reading and writing both shift by powers of ten through scale and its
// shared table. Overflow while reading is noticed through the floating-point exception flags, so
// nothing between their clearing and their test in parse may reset them. The macro is always
// defined, as a true or false comparison, and must be tested with #if, not #ifdef.
#define OZONE_HAVE_HARDWARE_EXTENDED (LDBL_MANT_DIG == 64)

namespace reference {

#if OZONE_HAVE_HARDWARE_EXTENDED

// glibc's strtold rounds correctly, which makes it an independent source for
// the nearest long double of each power of ten.
inline long double parse_exact(const std::string& text) {
    return std::strtold(text.c_str(), nullptr);
}

// Three tables cover each exponent below 5120 with at most three factors: 600 is 24 + 2 × 32 + 1 ×
// 512.
struct Powers {
    long double units[32], thirty_twos[16], five_twelves[10];
    Powers() {
        for (int i = 0; i < 32; ++i) units[i] = parse_exact("1e" + std::to_string(i));
        for (int i = 0; i < 16; ++i) thirty_twos[i] = parse_exact("1e" + std::to_string(32 * i));
        for (int i = 0; i < 10; ++i) five_twelves[i] = parse_exact("1e" + std::to_string(512 * i));
    }
};

// The table may be built in the middle of parse, but its largest entry, 10^4608, is finite, so
// building it raises no overflow flag.
inline const Powers& powers() {
    static const Powers p;
    return p;
}

// Each factor rounds once, so the order from units to 512s is part of the result. Negative shifts
// divide, because a power such as 10^-1 has no exact binary form.
inline long double scale(long double v, long long s) {
    if (s == 0) return v;
    const long long k = s < 0 ? -s : s;
    // The last table ends at 9 × 512, so 5120 would index past it. A long fraction can reach the
    // negative side and becomes zero.
    if (k >= 5120) return s > 0 ? HUGE_VALL : 0.0L;
    const long double f[3] = {powers().units[k % 32], powers().thirty_twos[(k / 32) % 16],
                              powers().five_twelves[k / 512]};
    for (long double x : f) {
        if (x == 1.0L) continue;
        if (s > 0)
            v *= x;
        else
            v /= x;
    }
    return v;
}

inline std::optional<long double> parse(std::string_view t, char sep) {
    // The flags are sticky: one left over from earlier arithmetic would reject a valid text.
    std::feclearexcept(FE_ALL_EXCEPT);
    std::size_t i = 0;
    while (i < t.size() && t[i] == ' ') ++i;
    bool neg = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
    long double v = 0;
    long long s = 0;
    bool any = false;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
        v = v * 10 + (t[i++] - '0');
        any = true;
    }
    if (i < t.size() && t[i] == sep) {
        ++i;
        // A separator alone counts as a number, so "." is zero while "-" is refused.
        any = true;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            v = v * 10 + (t[i++] - '0');
            --s;
        }
    }
    if (!any) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool eneg = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) eneg = t[i++] == '-';
        int e = 0;
        while (i < t.size() && t[i] >= '0' && t[i] <= '9') {
            e = e * 10 + (t[i++] - '0');
            // Stopping here bounds e to 4999. In "1E5000" the last zero stays unread and fails the
            // whole-text check below.
            if (e >= 500) break;
        }
        s += eneg ? -e : e;
    }
    while (i < t.size() && t[i] == ' ') ++i;
    if (i != t.size()) return std::nullopt;
    v = scale(v, s);
    if (neg) v = -v;
    if (std::fetestexcept(FE_OVERFLOW | FE_INVALID)) return std::nullopt;
    return v;
}

inline std::string format(long double v, char sep) {
    if (v == 0 || std::fabs(v) < LDBL_MIN) return "0";
    int e2 = 0;
    std::frexp(v, &e2);  // v in [2^(e2-1), 2^e2)
    const int e = e2 - 1;
    // The factor lies just below log10(2), giving an estimate x of the digits before the point.
    // For 10, e is 3 and x comes out as 1, so n becomes 10^18 and the branch below corrects x to
    // 2.
    int x = static_cast<int>(std::floor(e * 19728.0 / 65536.0)) + 1;
    long long n = std::llrint(scale(std::fabs(v), 18 - x));
    if (n >= 1000000000000000000LL) {
        n = std::llrint(static_cast<long double>(n) / 10);
        ++x;
    }
    std::string all = std::to_string(n);
    all.insert(0, 18 - all.size(), '0');
    std::string d = all.substr(0, 15);
    // The sixteenth digit alone decides; the last two are ignored.
    if (all[15] >= '5') {
        int k = 14;
        while (k >= 0 && d[static_cast<std::size_t>(k)] == '9')
            d[static_cast<std::size_t>(k--)] = '0';
        if (k < 0) {
            d = "1";
            ++x;
        } else {
            ++d[static_cast<std::size_t>(k)];
        }
    }
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    std::string out = v < 0 ? "-" : "";
    if (x > 15 || x < -3) {
        out += d.substr(0, 1);
        if (d.size() > 1) out += sep + d.substr(1);
        out += "E" + std::to_string(x - 1);
    } else if (x <= 0) {
        out += "0" + std::string(1, sep) + std::string(static_cast<std::size_t>(-x), '0') + d;
    } else if (d.size() <= static_cast<std::size_t>(x)) {
        out += d + std::string(static_cast<std::size_t>(x) - d.size(), '0');
    } else {
        out +=
            d.substr(0, static_cast<std::size_t>(x)) + sep + d.substr(static_cast<std::size_t>(x));
    }
    return out;
}

// The field value as a double, or the error message.
inline std::optional<double> field(std::string_view t, char sep, std::string& error) {
    if (t.empty()) return 0.0;
    const auto v = parse(t, sep);
    if (!v) {
        error = "'" + std::string(t) + "' is not a valid floating point value";
        return std::nullopt;
    }
    // The limit is halfway between the largest double and 2^1024, where a tie would round up out
    // of range.
    if (std::fabs(*v) >= std::ldexp(1.0L, 1024) - std::ldexp(1.0L, 970)) {
        error = "Floating point overflow";
        return std::nullopt;
    }
    return static_cast<double>(*v);
}

inline dose::Outcome calculate_with(long double factor, std::string_view c, std::string_view v,
                                    char sep) {
    std::string error;
    const auto cd = field(c, sep, error);
    if (!cd) return {false, error};
    const auto vd = field(v, sep, error);
    if (!vd) return {false, error};
    // Both products round to 64 bits, so regrouping them could change the last digits.
    long double d = factor * static_cast<long double>(*cd);
    d = d * static_cast<long double>(*vd);
    return {true, format(d, sep) + " mcg"};
}

inline dose::Outcome calculate(std::string_view c, std::string_view v, char sep) {
    static const long double factor = parse_exact("0.2");
    return calculate_with(factor, c, v, sep);
}

inline dose::Outcome calculate_after_stopping(std::string_view c, std::string_view v, char sep) {
    // This is the rounded product of two rounded constants, which need not equal the nearest value
    // to 0.134.
    static const long double factor = parse_exact("0.67") * parse_exact("0.2");
    return calculate_with(factor, c, v, sep);
}

#endif

}  // namespace reference
