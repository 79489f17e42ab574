// SPDX-License-Identifier: GPL-3.0-or-later
// The core against a second implementation on the hardware's 80-bit type, over
// every short text of the grammar's alphabet and many random realistic pairs.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include "calc/calculation.h"
#include "calc/exhaustive.h"
#include "calc/exhaustive_digest.h"
#include "calc/extended.h"
#include "calc/reference.h"

namespace {

#if OZONE_HAVE_HARDWARE_EXTENDED

// Runs the same cases through the software core and through a reference on the hardware's long
// double, and fails when the ok flag or the text differs. Comparison tallies the differences for
// two sources of cases: the exhaustive set, which is also hashed against the committed digest, and
// seeded random pairs. A separate test compares the power-of-ten tables bit by bit. The dispatch
// on the formula here has to mirror exhaustive::run, or one side would calculate with another
// factor.
dose::Outcome run_reference(const exhaustive::Case& c) {
    return c.formula == exhaustive::Case::Formula::first
               ? reference::calculate(c.concentration, c.volume, c.separator)
               : reference::calculate_after_stopping(c.concentration, c.volume, c.separator);
}

// Counts mismatches and shows the first few.
class Comparison {
public:
    void check(const exhaustive::Case& c, const dose::Outcome& ours, const dose::Outcome& theirs) {
        ++compared_;
        if (ours.ok == theirs.ok && ours.text == theirs.text) {
            return;
        }
        // Only ten failures are printed, but counting goes on, so a test must still check
        // mismatches() at its end to see the full number.
        if (++mismatches_ <= 10) {
            ADD_FAILURE() << "'" << c.concentration << "' × '" << c.volume << "' sep '"
                          << c.separator << "': core " << ours.text << ", hardware " << theirs.text;
        }
    }
    long compared() const { return compared_; }
    long mismatches() const { return mismatches_; }

private:
    long compared_ = 0;
    long mismatches_ = 0;
};

TEST(Differential, PowersOfTenMatchTheHardwareNearestValues) {
    // frexp gives a fraction in [0.5, 1), so scaling it by 2^64 yields an integer in [2^63, 2^64)
    // and the cast loses nothing. For 10 the fraction is 0.625 with e = 4, which means 0.625 ×
    // 2^64 as significand and 4 - 64 = -60 as exponent.
    const auto same = [](const dose::Extended& ours, long double theirs) {
        int e = 0;
        const long double fraction = std::frexp(theirs, &e);
        const auto significand = static_cast<std::uint64_t>(std::ldexp(fraction, 64));
        const dose::Decomposed d = dose::decompose(ours);
        return d.significand == significand && d.exponent == e - 64;
    };
    for (int n = 0; n < 32; ++n) {
        EXPECT_TRUE(same(dose::power_of_ten_units(n), reference::powers().units[n])) << n;
    }
    for (int j = 0; j < 16; ++j) {
        EXPECT_TRUE(same(dose::power_of_ten_thirty_twos(j), reference::powers().thirty_twos[j]))
            << j;
    }
    for (int m = 0; m < 10; ++m) {
        EXPECT_TRUE(same(dose::power_of_ten_512s(m), reference::powers().five_twelves[m])) << m;
    }
}

TEST(Differential, EveryShortTextMatchesTheHardwareAndTheCommittedDigest) {
    Comparison comparison;
    exhaustive::Digest ours;
    exhaustive::Digest hardware;
    exhaustive::for_each_case([&](const exhaustive::Case& c) {
        const dose::Outcome core = exhaustive::run(c);
        const dose::Outcome theirs = run_reference(c);
        comparison.check(c, core, theirs);
        ours.add(core);
        hardware.add(theirs);
    });
    std::printf("compared %ld calculations, digest %016llx\n", comparison.compared(),
                static_cast<unsigned long long>(hardware.value()));
    // The three checks separate the causes: if only the last fails, the core has changed, while a
    // wrong hardware digest points to the reference, the enumeration or its order, on which the
    // hash depends.
    EXPECT_EQ(comparison.mismatches(), 0);
    EXPECT_EQ(hardware.value(), exhaustive::kExpectedDigest) << "the hardware disagrees";
    EXPECT_EQ(ours.value(), exhaustive::kExpectedDigest);
}

// Texts a user might type: sign, digits, separator, digits, exponent, blanks,
// cut to five characters, with an occasional stray character.
std::string realistic_text(std::mt19937_64& random, char separator) {
    // Yields 0 to n - 1. The remainder is used instead of a standard distribution, whose results
    // differ between libraries, so a seed gives the same texts everywhere. Adding or reordering a
    // draw changes all later texts.
    const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string text;
    if (pick(8) == 0) text += ' ';
    if (pick(6) == 0) text += pick(2) ? '-' : '+';
    for (int n = pick(6); n > 0; --n) text += static_cast<char>('0' + pick(10));
    if (pick(3) == 0) {
        // One time in ten the other separator is written, which leads to an error text that both
        // sides must word alike.
        text += pick(10) == 0 ? (separator == '.' ? ',' : '.') : separator;
        for (int n = pick(5); n > 0; --n) text += static_cast<char>('0' + pick(10));
    }
    if (pick(5) == 0) {
        text += pick(2) ? 'E' : 'e';
        if (pick(2)) text += pick(2) ? '-' : '+';
        for (int n = pick(4); n > 0; --n) text += static_cast<char>('0' + pick(10));
    }
    // The + 1 lets the stray character land behind the last one too, and keeps pick from dividing
    // by zero on an empty text.
    if (pick(20) == 0)
        text.insert(static_cast<std::size_t>(pick(static_cast<int>(text.size()) + 1)), 1, 'x');
    if (pick(8) == 0) text += ' ';
    // The cut may leave an exponent without digits, such as "123E-", which is still a number.
    if (text.size() > 5) text.resize(5);
    return text;
}

TEST(Differential, RandomRealisticPairsMatchTheHardware) {
    std::mt19937_64 random(20261215);
    Comparison comparison;
    for (int i = 0; i < 300000; ++i) {
        const char separator = i % 2 == 0 ? '.' : ',';
        const std::string concentration = realistic_text(random, separator);
        const std::string volume = realistic_text(random, separator);
        // Periods of two and three combine, so within six rounds both formulas meet both
        // separators.
        const auto formula = i % 3 == 0 ? exhaustive::Case::Formula::after_stopping
                                        : exhaustive::Case::Formula::first;
        // The case only views the two strings, so they must outlive the comparison.
        const exhaustive::Case c{formula, concentration, volume, separator};
        comparison.check(c, exhaustive::run(c), run_reference(c));
    }
    EXPECT_EQ(comparison.mismatches(), 0);
}

#else

TEST(Differential, NeedsAHardware80BitType) {
    GTEST_SKIP()
        << "long double has no 64-bit significand here; the digest program checks this platform";
}

#endif

}  // namespace
