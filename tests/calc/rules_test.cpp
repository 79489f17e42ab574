// SPDX-License-Identifier: GPL-3.0-or-later
// The dose rules on fixed cases: the documented examples, the subtle points of
// rounding and writing, the constants, and texts far outside the window's
// five characters.
#include <gtest/gtest.h>

#include <boost/multiprecision/cpp_int.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "calc/calculation.h"
#include "calc/dose.h"
#include "calc/extended.h"
#include "calc/number_text.h"

namespace {

using dose::Extended;

// Pins the dose rules to literal results, without needing the hardware type. Rows of two texts and
// a separator go through dose::calculate in three groups: ordinary examples, edges of rounding and
// writing, and very long texts. The steps beneath are tested directly: writing a number, rounding
// to double at its ties and limits, and the stored constants against values worked out with exact
// integers. A last sweep tries each byte as text with each byte as separator. Row names become
// test names, so within a group they must be unique and made of letters, digits and underscores.
struct Row {
    const char* name;
    std::string concentration;
    std::string volume;
    char separator;
    bool ok;
    std::string text;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of Row. Without it a failure would print the raw bytes of the object.
void PrintTo(const Row& row, std::ostream* os) { *os << row.name; }

class DoseTable : public ::testing::TestWithParam<Row> {};

TEST_P(DoseTable, WritesTheResultOrTheError) {
    const Row& row = GetParam();
    const dose::Outcome outcome = dose::calculate(row.concentration, row.volume, row.separator);
    EXPECT_EQ(outcome.ok, row.ok);
    // The text is compared on failure as well, so the exact wording of an error is part of what
    // the rows fix.
    EXPECT_EQ(outcome.text, row.text);
}

// The text is quoted unchanged, blanks included: a single blank gives "' '" at the start of the
// message.
std::string not_valid(const std::string& text) {
    return "'" + text + "' is not a valid floating point value";
}

// Expected when a text was read but its value does not fit a double, as with 2E308. A value that
// already overflows during reading, such as 1E4999, gets the not_valid message instead.
const std::string kOverflow = "Floating point overflow";

// Expected texts follow from 0.2 × concentration × volume: 3 and 0.1 give 0.06. The product may
// leave the range of a double, as 9E307 squared times 0.2 does with 1.62E615, because only the two
// fields are limited to that range. Where both fields are wrong, the rows demand the error of the
// concentration.
INSTANTIATE_TEST_SUITE_P(
    DocumentedCases, DoseTable,
    ::testing::Values(Row{"zeros", "0", "0", '.', true, "0 mcg"},
                      Row{"plain", "1000", "0.2", '.', true, "40 mcg"},
                      Row{"plain_comma", "1000", "0,2", ',', true, "40 mcg"},
                      Row{"small", "3", "0.1", '.', true, "0.06 mcg"},
                      Row{"small_comma", "3", "0,1", ',', true, "0,06 mcg"},
                      Row{"largest_plain_fields", "99999", "99999", '.', true, "1999960000.2 mcg"},
                      Row{"negative", "-5", "2", '.', true, "-2 mcg"},
                      Row{"negative_zero", "-0", "5", '.', true, "0 mcg"},
                      Row{"empty_concentration", "", "5", '.', true, "0 mcg"},
                      Row{"empty_then_invalid_volume", "", "abc", '.', false, not_valid("abc")},
                      Row{"blanks_around", " 7 ", "3", '.', true, "4.2 mcg"},
                      Row{"lone_separator", ".", "5", '.', true, "0 mcg"},
                      Row{"plus_separator", "+.", "2", '.', true, "0 mcg"},
                      Row{"exponent_without_digits", "1e", "5", '.', true, "1 mcg"},
                      Row{"exponent_sign_without_digits", "1E+", "2", '.', true, "0.4 mcg"},
                      Row{"e_form_small", "1E-5", "1", '.', true, "2E-6 mcg"},
                      Row{"smallest_plain", "0.001", "0.5", '.', true, "0.0001 mcg"},
                      Row{"plain_fraction", "2", "0.0003", '.', true, "0.00012 mcg"},
                      Row{"e_form_at_1e15", "1E15", "5", '.', true, "1E15 mcg"},
                      Row{"e_form_at_1e15_product", "1E14", "50", '.', true, "1E15 mcg"},
                      Row{"inexact_plain", "33333", "3", '.', true, "19999.8 mcg"},
                      Row{"beyond_double", "9E307", "9E307", '.', true, "1.62E615 mcg"},
                      Row{"beyond_double_2", "1E200", "1E200", '.', true, "2E399 mcg"},
                      Row{"smallest_nonzero", "1E-99", "1E-99", '.', true, "2E-199 mcg"},
                      Row{"overflow_concentration", "2E308", "1", '.', false, kOverflow},
                      Row{"overflow_volume", "1", "2E308", '.', false, kOverflow},
                      Row{"lone_minus", "-", "1", '.', false, not_valid("-")},
                      Row{"lone_plus", "+", "1", '.', false, not_valid("+")},
                      Row{"exponent_only", "E5", "1", '.', false, not_valid("E5")},
                      Row{"single_blank", " ", "1", '.', false, not_valid(" ")},
                      Row{"dot_with_comma_separator", "1.5", "1", ',', false, not_valid("1.5")},
                      Row{"concentration_reported_first", "abc", "xyz", '.', false,
                          not_valid("abc")},
                      Row{"overflow_before_volume_error", "2E308", "xyz", '.', false, kOverflow},
                      Row{"volume_error_after_valid", "5", " 1 x", '.', false, not_valid(" 1 x")}),
    [](const auto& info) { return std::string(info.param.name); });

// Many rows take 5 as one factor, which cancels the 0.2, so the result shows how the other field
// was rounded and written. With 9999999999999999 the sixteenth digit is a 9, and the carry runs
// through all fifteen kept digits to 1E16. The row with 1E-330 gives zero although its product
// with 1E300 would be representable: the field is rounded to a double first, and there it
// vanishes.
INSTANTIATE_TEST_SUITE_P(
    SubtlePoints, DoseTable,
    ::testing::Values(
        // 10 lies in [2^3, 2^4), whose decimal estimate is one too low: the
        // 18-digit integer comes out as 10^18 and is divided by ten.
        Row{"rescaled_integer", "50", "1", '.', true, "10 mcg"},
        Row{"rescaled_integer_large", "5E17", "1", '.', true, "1E17 mcg"},
        // The largest 15-digit integer is plain, the next power of ten is not.
        Row{"below_1e15_plain", "5", "999999999999999", '.', true, "999999999999999 mcg"},
        Row{"carry_to_1e15", "5", "9999999999999999", '.', true, "1E16 mcg"},
        Row{"at_1e_minus_4_plain", "5E-4", "1", '.', true, "0.0001 mcg"},
        Row{"below_1e_minus_4_e_form", "1E-4", "0.5", '.', true, "1E-5 mcg"},
        // Subnormal doubles: 1E-320 is 2024 × 2^-1074 once rounded.
        Row{"subnormal_concentration", "1E-320", "1E300", '.', true, "1.99997773436537E-21 mcg"},
        Row{"subnormal_underflows_to_zero", "1E-330", "1E300", '.', true, "0 mcg"},
        // The largest finite double; the first 17-digit text past it overflows.
        Row{"largest_double", "1.7976931348623157E308", "5", '.', true, "1.79769313486232E308 mcg"},
        Row{"rounds_down_to_largest_double", "1.7976931348623158E308", "5", '.', true,
            "1.79769313486232E308 mcg"},
        Row{"first_overflow", "1.7976931348623159E308", "5", '.', false, kOverflow},
        Row{"negative_overflow", "-2E308", "5", '.', false, kOverflow},
        Row{"negative_zero_lone_separator", "-.", "5", '.', true, "0 mcg"},
        Row{"negative_times_zero", "-5", "0", '.', true, "0 mcg"},
        Row{"negative_e_form", "-1E-99", "1E-99", '.', true, "-2E-199 mcg"},
        // A separator that is also part of the grammar wins where it stands.
        Row{"separator_e", "1e5", "1", 'e', true, "0e3 mcg"},
        Row{"separator_blank", "1 5", "1", ' ', true, "0 3 mcg"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NumberToText, CarryOutOfTheFifteenthDigitGivesOne) {
    // 1 - 2^-64: eighteen nines before rounding to fifteen digits.
    EXPECT_EQ(dose::extended_to_text(dose::make_extended(0xFFFFFFFFFFFFFFFF, -64), '.'), "1");
    // The magnitude is rounded and the sign kept, and with no fraction left the separator must not
    // appear.
    EXPECT_EQ(dose::extended_to_text(-dose::make_extended(0xFFFFFFFFFFFFFFFF, -64), ','), "-1");
    // Rounding on the sixteenth digit only: ...4999 is cut, ...5 rounds up.
    EXPECT_EQ(dose::extended_to_text(Extended(123456789012345499ULL), '.'), "1.23456789012345E17");
    // Both integers are below 2^64, so a 64-bit significand holds them exactly and the only
    // rounding under test is that of the writing.
    EXPECT_EQ(dose::extended_to_text(Extended(123456789012345500ULL), '.'), "1.23456789012346E17");
}

// The nearest value with a 64-bit significand to numerator / denominator,
// computed with exact integers.
dose::Decomposed nearest(boost::multiprecision::cpp_int numerator,
                         boost::multiprecision::cpp_int denominator) {
    using boost::multiprecision::cpp_int;
    // A normalized 64-bit significand lies from low up to, but not including, high; the steps
    // below bring the quotient into that range.
    const cpp_int low = cpp_int(1) << 63;
    const cpp_int high = cpp_int(1) << 64;
    // Scale the ratio into [2^63, 2^64), keeping track of the binary exponent.
    const int shift = 63 - (static_cast<int>(msb(numerator)) - static_cast<int>(msb(denominator)));
    // The shift comes from the top bits alone, so the scaled ratio can still fall just short of
    // 2^63. Shifting the numerator left, or else the denominator, keeps the ratio exact, where a
    // right shift would drop bits. Both numbers must be positive, since msb is not defined for
    // zero.
    if (shift >= 0) {
        numerator <<= shift;
    } else {
        denominator <<= -shift;
    }
    // From here on the wanted value is numerator / denominator × 2^exponent, and each later step
    // changes both parts together to keep that true.
    int exponent = -shift;
    while (numerator / denominator >= high) {
        denominator <<= 1;
        ++exponent;
    }
    // For 1 / 5 the shift is 65, and 2^65 / 5 is below 2^63, so one doubling follows and the
    // exponent ends at -66.
    while (numerator / denominator < low) {
        numerator <<= 1;
        --exponent;
    }
    cpp_int q = numerator / denominator;
    const cpp_int remainder = numerator - q * denominator;
    // Comparing twice the remainder with the denominator decides about the half without a
    // fraction. On an exact tie only an odd q moves up, which makes it even. For 1 / 5 the
    // quotient has a remainder of 4 out of 5, so q is raised.
    if (2 * remainder > denominator || (2 * remainder == denominator && (q & 1) != 0)) {
        ++q;
    }
    // Rounding up can reach 2^64, which needs 65 bits. Halving it is exact, and without this step
    // the conversion to 64 bits below could not hold the value.
    if (q == high) {
        q >>= 1;
        ++exponent;
    }
    return {false, q.convert_to<std::uint64_t>(), exponent};
}

void expect_nearest(const Extended& actual, const boost::multiprecision::cpp_int& numerator,
                    const boost::multiprecision::cpp_int& denominator, const std::string& what) {
    const dose::Decomposed expected = nearest(numerator, denominator);
    const dose::Decomposed got = dose::decompose(actual);
    // Significand and exponent are compared as integers, so a difference in the last bit is
    // caught, which a comparison after conversion to double could miss.
    EXPECT_EQ(got.significand, expected.significand) << what;
    EXPECT_EQ(got.exponent, expected.exponent) << what;
}

TEST(Constants, AreTheNearestExtendedValues) {
    using boost::multiprecision::cpp_int;
    // The explicit return type forces the power to be evaluated. Boost may otherwise return an
    // unevaluated expression that still refers to the temporary 10.
    const auto ten_to = [](int n) -> cpp_int {
        return boost::multiprecision::pow(cpp_int(10), static_cast<unsigned>(n));
    };
    // Powers up to 10^27 fit a 64-bit significand exactly, since 5^27 is below 2^64; from 10^28 on
    // the entries are rounded, and the check is about the rounding.
    for (int n = 0; n < 32; ++n) {
        expect_nearest(dose::power_of_ten_units(n), ten_to(n), 1, "10^" + std::to_string(n));
    }
    for (int j = 0; j < 16; ++j) {
        expect_nearest(dose::power_of_ten_thirty_twos(j), ten_to(32 * j), 1,
                       "10^" + std::to_string(32 * j));
    }
    for (int m = 0; m < 10; ++m) {
        expect_nearest(dose::power_of_ten_512s(m), ten_to(512 * m), 1,
                       "10^" + std::to_string(512 * m));
    }
    // The expected value starts from the fraction 1 / 5, because a literal 0.2 would already be
    // rounded to a double.
    expect_nearest(dose::factor_two_tenths(), 1, 5, "0.2");
    // 0.67 is not stored on its own; its product with 0.2 must be that of the nearest values.
    const dose::Decomposed two_tenths = nearest(1, 5);
    const dose::Decomposed sixty_seven = nearest(67, 100);
    // Widening the first factor before multiplying keeps the full product of up to 128 bits, so
    // that nearest below rounds it just once.
    const cpp_int product = cpp_int(two_tenths.significand) * sixty_seven.significand;
    const dose::Decomposed expected =
        nearest(product, cpp_int(1) << -(two_tenths.exponent + sixty_seven.exponent));
    // The two exponents are -66 and -64, so the denominator above is 2^130. The negated sum must
    // stay positive for that shift to be valid.
    const dose::Decomposed got = dose::decompose(dose::factor_after_stopping());
    EXPECT_EQ(got.significand, expected.significand);
    EXPECT_EQ(got.exponent, expected.exponent);
}

// When overflows is true, expected is not looked at, and the rows merely put 0 there.
struct DoubleRow {
    const char* name;
    Extended value;
    bool overflows;
    double expected;
};

void PrintTo(const DoubleRow& row, std::ostream* os) { *os << row.name; }

class RoundToDouble : public ::testing::TestWithParam<DoubleRow> {};

// Once, to nearest even, and no further than the overflow limit.
TEST_P(RoundToDouble, RoundsOnceToNearestEvenAndStopsAtTheOverflowLimit) {
    const DoubleRow& row = GetParam();
    const auto rounded = dose::round_to_double(row.value);
    // The assertion ends the test on a mismatch, so a value is never compared with the placeholder
    // of an overflowing row.
    ASSERT_EQ(!rounded.has_value(), row.overflows);
    if (rounded) {
        EXPECT_EQ(*rounded, row.expected);
        // Zero and negative zero compare equal, so only the sign bit shows whether the sign
        // survived the rounding.
        EXPECT_EQ(std::signbit(*rounded), std::signbit(row.expected));
    }
}

// A double keeps 53 of the 64 significand bits, so near 1.0 the lowest eleven decide and 0x400 is
// exactly half a step. 0x400 falls back to 1.0, whose last kept bit is even, 0xC00 goes up to the
// next even neighbour, and 0x401 is past the half. Below 2^-1022 the step is fixed at 2^-1074, so
// 3 × 2^-1075 is one and a half steps and becomes two.
std::vector<DoubleRow> double_rows() {
    const auto two = [](int e) { return std::ldexp(1.0, e); };
    const double largest = std::numeric_limits<double>::max();
    // The limit row is 2^1024 - 2^970, and the row before it has a significand smaller by one. The
    // row just above half the smallest subnormal exposes rounding in two stages: cut to 53 bits
    // first, it would become an exact half and then fall to zero.
    return {
        {"largest", Extended(largest), false, largest},
        {"just_below_limit", dose::make_extended(0xFFFFFFFFFFFFFBFF, 1023 - 63), false, largest},
        {"limit", dose::make_extended(0xFFFFFFFFFFFFFC00, 1023 - 63), true, 0},
        {"twice_largest", Extended(largest) * 2, true, 0},
        {"infinity", Extended(std::numeric_limits<Extended>::infinity()), true, 0},
        {"tie_to_even_down", dose::make_extended(0x8000000000000400, -63), false, 1.0},
        {"tie_to_even_up", dose::make_extended(0x8000000000000C00, -63), false, 1.0 + two(-51)},
        {"above_tie", dose::make_extended(0x8000000000000401, -63), false, 1.0 + two(-52)},
        {"smallest_subnormal", Extended(two(-1074)), false, two(-1074)},
        {"half_smallest_subnormal", dose::make_extended(1, -1075), false, 0.0},
        {"above_half_smallest", dose::make_extended(0x8000000000000001, -1075 - 63), false,
         two(-1074)},
        {"subnormal_tie_to_even", dose::make_extended(3, -1075), false, two(-1073)},
        {"rounds_up_to_smallest_normal", dose::make_extended(0xFFFFFFFFFFFFFFFF, -1022 - 64), false,
         two(-1022)},
        {"negative_subnormal", -dose::make_extended(3, -1075), false, -two(-1073)},
        {"negative_zero", -Extended(0), false, -0.0},
    };
}

INSTANTIATE_TEST_SUITE_P(Rows, RoundToDouble, ::testing::ValuesIn(double_rows()),
                         [](const auto& info) { return std::string(info.param.name); });

// Texts far longer than a field holds: a result or the conversion error.
INSTANTIATE_TEST_SUITE_P(
    LongTexts, DoseTable,
    ::testing::Values(
        Row{"six_thousand_nines", std::string(6000, '9'), "1", '.', false,
            not_valid(std::string(6000, '9'))},
        Row{"fraction_of_six_thousand_nines", "0." + std::string(6000, '9'), "1", '.', false,
            not_valid("0." + std::string(6000, '9'))},
        // A long run of zeros after the separator scales past 10^-5120 to zero.
        Row{"past_the_smallest_scale", "0." + std::string(6000, '0') + "1", "1", '.', true,
            "0 mcg"},
        Row{"four_hundred_zeros", "1" + std::string(400, '0'), "1", '.', false, kOverflow},
        Row{"exponent_4999", "1E4999", "1", '.', false, not_valid("1E4999")},
        // Reading the exponent stops at 500, so the last zero is left over.
        Row{"exponent_5000", "1E5000", "1", '.', false, not_valid("1E5000")},
        Row{"exponent_minus_4999", "1E-4999", "1", '.', true, "0 mcg"},
        Row{"five_thousand_blanks", std::string(5000, ' ') + "2", "1", '.', true, "0.4 mcg"},
        // 25 digits: the running value leaves the exact integer range and is rounded.
        Row{"twenty_five_digits", "1234567890123456789012345", "1", '.', true,
            "2.46913578024691E23 mcg"}),
    [](const auto& info) { return std::string(info.param.name); });

// All 65536 pairs are tried, among them the zero byte, digits as separators, and values above 127,
// which are negative where char is signed.
TEST(AnyText, EveryByteAsTextAndAsSeparatorIsHandled) {
    for (int s = 0; s < 256; ++s) {
        const char separator = static_cast<char>(s);
        for (int b = 0; b < 256; ++b) {
            // Built with a length, so a zero byte is a text of one character and not an empty one,
            // which would count as zero.
            const std::string text(1, static_cast<char>(b));
            const dose::Outcome outcome = dose::calculate(text, "2", separator);
            // Blanks and signs are taken before the separator is looked for.
            const bool number =
                (b >= '0' && b <= '9') || (b == s && b != ' ' && b != '+' && b != '-');
            // The numbers b and s are printed, not the characters, since many of them are
            // unprintable.
            ASSERT_EQ(outcome.ok, number) << "byte " << b << " separator " << s;
            if (!outcome.ok) {
                ASSERT_EQ(outcome.text, not_valid(text));
            }
        }
    }
}

}  // namespace
