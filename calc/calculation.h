// SPDX-License-Identifier: GPL-3.0-or-later
// The factors of both formulas, as the calculation holds them.
#pragma once

#include "calc/extended.h"

namespace dose {

// The nearest Extended value to 0.2.
const Extended& factor_two_tenths();
// (0.67 × 0.2) with both the nearest Extended values, the product rounded.
const Extended& factor_after_stopping();

}  // namespace dose
