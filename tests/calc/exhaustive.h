// SPDX-License-Identifier: GPL-3.0-or-later
// Every text of up to five characters over an alphabet that covers the number
// grammar, and the calculations run on each, shared by the differential test
// and the cross-platform digest program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "calc/dose.h"

namespace exhaustive {

inline constexpr std::string_view kAlphabet = "01259.,+-eE ";
inline constexpr std::size_t kMaxLength = 5;
inline constexpr std::array<char, 2> kSeparators = {'.', ','};

// Calls visit(text) for every text of length 0 to kMaxLength over kAlphabet.
template <class Visit>
void for_each_text(Visit&& visit) {
    std::string text;
    std::size_t count = 1;  // kAlphabet.size() ^ length
    for (std::size_t length = 0; length <= kMaxLength; ++length) {
        text.resize(length);
        for (std::size_t code = 0; code < count; ++code) {
            std::size_t rest = code;
            for (std::size_t position = length; position-- > 0;) {
                text[position] = kAlphabet[rest % kAlphabet.size()];
                rest /= kAlphabet.size();
            }
            visit(std::string_view(text));
        }
        count *= kAlphabet.size();
    }
}

// The calculations made of one text: as the concentration and as the volume
// with a fixed partner, with both separators, and on the second formula.
struct Case {
    enum class Formula { first, after_stopping } formula;
    std::string_view concentration;
    std::string_view volume;
    char separator;
};

template <class Visit>
void for_each_case(Visit&& visit) {
    for_each_text([&](std::string_view text) {
        for (char separator : kSeparators) {
            visit(Case{Case::Formula::first, text, "3", separator});
            visit(Case{Case::Formula::first, "99999", text, separator});
            visit(Case{Case::Formula::after_stopping, text, "7", separator});
        }
    });
}

inline dose::Outcome run(const Case& c) {
    return c.formula == Case::Formula::first
               ? dose::calculate(c.concentration, c.volume, c.separator)
               : dose::calculate_after_stopping(c.concentration, c.volume, c.separator);
}

// FNV-1a over every outcome, in enumeration order.
class Digest {
public:
    void add(const dose::Outcome& outcome) {
        byte(outcome.ok ? 1 : 0);
        for (char c : outcome.text) {
            byte(static_cast<unsigned char>(c));
        }
        byte('\n');
    }
    std::uint64_t value() const { return hash_; }

private:
    void byte(unsigned char b) {
        hash_ ^= b;
        hash_ *= 0x100000001b3ULL;
    }
    std::uint64_t hash_ = 0xcbf29ce484222325ULL;
};

}  // namespace exhaustive
