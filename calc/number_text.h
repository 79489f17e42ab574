// SPDX-License-Identifier: GPL-3.0-or-later
// The numeric text rules: which texts are numbers, how an Extended value is
// rounded to a double, and how a value is written back as text.
#pragma once

#include "calc/extended.h"

#include <optional>
#include <string>
#include <string_view>

namespace dose {

// Reads a number by the grammar documented in calc/dose.h. Returns nothing when
// the text is not a number, or when the value overflowed while it was read
// (a long run of digits, a large exponent).
std::optional<Extended> text_to_extended(std::string_view text, char decimal_separator);

// Rounds to the nearest double, ties to even, subnormals included. Returns
// nothing when the magnitude is at least 2^1024 - 2^970, where the rounding
// would reach 2^1024.
std::optional<double> round_to_double(const Extended& value);

// General format with 15 significant digits: plain decimals for magnitudes from
// 0.0001 up to 10^15, otherwise d.dddE±x ("1.62E615", "2E-6"); zero is "0".
std::string extended_to_text(const Extended& value, char decimal_separator);

}  // namespace dose
