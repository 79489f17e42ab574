// SPDX-License-Identifier: GPL-3.0-or-later
// The calculation with its factor as a parameter, for both formulas and tests.
#pragma once

#include "calc/dose.h"
#include "calc/extended.h"

namespace dose {

// The nearest Extended value to 0.2.
const Extended& factor_two_tenths();
// (0.67 × 0.2) with both the nearest Extended values, the product rounded.
const Extended& factor_after_stopping();

// factor × concentration, then × volume, each product rounded to Extended.
Outcome calculate_with_factor(const Extended& factor, std::string_view concentrationText,
                              std::string_view volumeText, char decimalSeparator);

std::string conversion_error_message(std::string_view text);
inline constexpr std::string_view kOverflowMessage = "Floating point overflow";

}  // namespace dose
