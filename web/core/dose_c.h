// SPDX-License-Identifier: GPL-3.0-or-later
// The calculation behind a C interface: the web edition's WebAssembly module
// exports it, and the tests build it natively to check the module against.
//
// Write the concentration text, the volume text and the decimal separator,
// UTF-8 and one after another, into the input area, then call ozone_calculate
// with their lengths. The outcome text (a result such as "40 mcg", or the
// error message) stays in the output area until the next call.
#pragma once

#include <cstddef>

extern "C" {

char* ozone_input_area();
std::size_t ozone_input_capacity();

// formula 0: 0.2 × concentration × volume; formula 1: ozonisation stopped
// before the infusion, 0.67 × 0.2 × concentration × volume. Returns 1 for a
// result, 0 for an error message, -1 when the formula is neither 0 nor 1, the
// lengths do not fit the input area, the separator is empty, or the separator
// is more than one byte and a text holds the byte 0x1F (and the output area
// is then empty).
int ozone_calculate(int formula, std::size_t concentration_length, std::size_t volume_length,
                    std::size_t separator_length);

const char* ozone_output();
std::size_t ozone_output_length();

}  // extern "C"
