// SPDX-License-Identifier: GPL-3.0-or-later
#include "web/core/dose_c.h"

#include <cstddef>
#include <string>
#include <string_view>

#include "calc/dose.h"

#if defined(__wasm__)
#define OZONE_EXPORT(name) __attribute__((export_name(name)))
#else
#define OZONE_EXPORT(name)
#endif

namespace {

// Far beyond what five characters need (at most 20 bytes of UTF-8), so that a
// text the page did not limit still arrives whole or is refused, never cut.
constexpr std::size_t kInputCapacity = 1024;
char input[kInputCapacity];
std::string output;

// The core reads bytes and takes a one-byte separator. A separator outside
// ASCII (the Arabic "٫", say) stands in both texts as a control character,
// which no key types, and is put back in the outcome. A text that already
// holds that character is refused.
constexpr char kStandIn = '\x1f';

std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string replaced;
    replaced.reserve(text.size());
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(from, start)) != std::string_view::npos;
         start = at + from.size()) {
        replaced.append(text, start, at - start).append(to);
    }
    replaced.append(text, start);
    return replaced;
}

}  // namespace

extern "C" {

OZONE_EXPORT("ozone_input_area") char* ozone_input_area() { return input; }

OZONE_EXPORT("ozone_input_capacity") std::size_t ozone_input_capacity() {
    return kInputCapacity;
}

OZONE_EXPORT("ozone_calculate") int ozone_calculate(
    int formula, std::size_t concentration_length, std::size_t volume_length,
    std::size_t separator_length) {
    // Only the two formulas: any other number computes neither.
    if (formula != 0 && formula != 1) {
        output.clear();
        return -1;
    }
    if (concentration_length > kInputCapacity || volume_length > kInputCapacity ||
        separator_length > kInputCapacity ||
        concentration_length + volume_length + separator_length > kInputCapacity ||
        separator_length == 0) {
        output.clear();
        return -1;
    }
    std::string_view concentration(input, concentration_length);
    std::string_view volume(input + concentration_length, volume_length);
    const std::string_view separator(input + concentration_length + volume_length,
                                     separator_length);
    const bool single_byte = separator.size() == 1;
    // A stand-in already in a text would read as the separator: refused.
    if (!single_byte && (concentration.find(kStandIn) != std::string_view::npos ||
                         volume.find(kStandIn) != std::string_view::npos)) {
        output.clear();
        return -1;
    }
    std::string concentration_bytes;
    std::string volume_bytes;
    if (!single_byte) {
        concentration_bytes = replace_all(concentration, separator, {&kStandIn, 1});
        volume_bytes = replace_all(volume, separator, {&kStandIn, 1});
        concentration = concentration_bytes;
        volume = volume_bytes;
    }
    const char byte = single_byte ? separator.front() : kStandIn;
    const dose::Outcome outcome = formula == 0
                                      ? dose::calculate(concentration, volume, byte)
                                      : dose::calculate_after_stopping(concentration, volume, byte);
    output = single_byte ? outcome.text : replace_all(outcome.text, {&kStandIn, 1}, separator);
    return outcome.ok ? 1 : 0;
}

OZONE_EXPORT("ozone_output") const char* ozone_output() { return output.data(); }

OZONE_EXPORT("ozone_output_length") std::size_t ozone_output_length() {
    return output.size();
}

}  // extern "C"

