// SPDX-License-Identifier: GPL-3.0-or-later
// Splits the input into a separator and two texts and calculates with them;
// where the hardware has the 80-bit type the outcome must equal the reference.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "calc/dose.h"
#include "calc/reference.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    const auto separator = static_cast<char>(data[0]);
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    // The first 0xFF byte (or the middle) divides concentration from volume.
    std::size_t cut = rest.find('\xff');
    if (cut == std::string_view::npos) {
        cut = rest.size() / 2;
    }
    const std::string_view concentration = rest.substr(0, cut);
    const std::string_view volume = rest.substr(cut == rest.size() ? cut : cut + 1);

    const dose::Outcome first = dose::calculate(concentration, volume, separator);
    const dose::Outcome second = dose::calculate_after_stopping(concentration, volume, separator);
#if OZONE_HAVE_HARDWARE_EXTENDED
    const dose::Outcome first_reference = reference::calculate(concentration, volume, separator);
    const dose::Outcome second_reference =
        reference::calculate_after_stopping(concentration, volume, separator);
    if (first.ok != first_reference.ok || first.text != first_reference.text ||
        second.ok != second_reference.ok || second.text != second_reference.text) {
        std::abort();
    }
#endif
    return 0;
}
