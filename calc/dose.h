// SPDX-License-Identifier: GPL-3.0-or-later
// Ozone dose of an infusion of ozonated saline:
//
//     dose (mcg) = 0.2 × concentration (mcg/L) × volume (L)
//
// computed from the two texts a user typed, with the user's decimal separator.
// The result is written back as text ("40 mcg"), or the calculation fails with
// one of two messages:
//
//     'abc' is not a valid floating point value    (the whole text, blanks included)
//     Floating point overflow                       (a value beyond the double range)
//
// Accepted number texts, one rule after another:
//   - blanks (the space character only) are skipped first ....... "  7" is 7
//   - an optional sign "+" or "-" ................................ "-5", "+2"
//   - a run of digits, possibly empty ............................ "1000"
//   - optionally the decimal separator and a second run of digits  "0.2", "3.", ".5"
//     (with "," as separator: "0,2"; "1.5" is then not a number)
//   - at least one digit or the separator must have been read .... "." is 0, "-." is -0,
//                                                                   "-", "+", "E5" fail
//   - optionally "E" or "e", an optional sign and digits; missing  "1E-5", "1e" is 1,
//     digits mean 0, and reading stops at an exponent of 500 ..... "1E+" is 1, "1E5000" fails
//   - trailing blanks; anything else left over fails ............. "7 " is 7, "7x" fails
// An empty text is not converted at all and counts as 0.
//
// Arithmetic is 80-bit extended (64-bit significand, round to nearest even) on
// every platform, so the digits written are the same everywhere. Results are
// written with 15 significant digits: plain from 0.0001 up to 10^15
// ("1999960000.2", "0.00012"), in E form outside ("1E15", "2E-6", "1.62E615");
// zero, negative zero included, is "0".
#pragma once

#include <string>
#include <string_view>

namespace dose {

struct Outcome {
    bool ok;
    std::string text;  // the result text ("40 mcg") or the error message
};

// Ozonisation going on during the infusion: 0.2 × concentration × volume.
Outcome calculate(std::string_view concentrationText, std::string_view volumeText,
                  char decimalSeparator);

// Ozonisation stopped before the infusion: 0.67 × 0.2 × concentration × volume.
Outcome calculate_after_stopping(std::string_view concentrationText, std::string_view volumeText,
                                 char decimalSeparator);

}  // namespace dose
