// SPDX-License-Identifier: GPL-3.0-or-later
#include "calc/dose.h"

#include "calc/calculation.h"
#include "calc/number_text.h"

#include <variant>

namespace dose {

namespace {

constexpr std::string_view kOverflowMessage = "Floating point overflow";

// The text is quoted exactly as typed. The fixed wording takes 38 characters, so reserving 40
// beyond the text avoids growing the string while it is put together.
std::string conversion_error_message(std::string_view text) {
    std::string message;
    message.reserve(text.size() + 40);
    message += '\'';
    message += text;
    message += "' is not a valid floating point value";
    return message;
}

// A field's value, or the message that ends the calculation.
std::variant<double, std::string> field_value(std::string_view text, char decimal_separator) {
    // Only a text of length zero counts as 0; one made of blanks goes on to the conversion and
    // fails there for want of a digit.
    if (text.empty()) {
        return 0.0;
    }
    const auto converted = text_to_extended(text, decimal_separator);
    if (!converted) {
        return conversion_error_message(text);
    }
    // Narrowing to double comes before any arithmetic, so "0.1" enters the product as the nearest
    // double, not the nearest Extended. It also sets the range: "1E400" converts, but ends here
    // with the overflow message.
    const auto rounded = round_to_double(*converted);
    if (!rounded) {
        return std::string(kOverflowMessage);
    }
    return *rounded;
}

// factor × concentration, then × volume, each product rounded to Extended.
Outcome calculate_with_factor(const Extended& factor, std::string_view concentrationText,
                              std::string_view volumeText, char decimalSeparator) {
    // Concentration is converted first, so when both texts are bad only its message is returned.
    const auto concentration = field_value(concentrationText, decimalSeparator);
    if (const auto* message = std::get_if<std::string>(&concentration)) {
        return {false, *message};
    }
    const auto volume = field_value(volumeText, decimalSeparator);
    if (const auto* message = std::get_if<std::string>(&volume)) {
        return {false, *message};
    }
    // Keep this grouping: each product is rounded, and another order could change the last bit.
    // Two doubles multiplied stay far inside Extended's range, so 9E307 × 9E307 gives a finite
    // dose.
    Extended dose = factor * Extended(std::get<double>(concentration));
    dose *= Extended(std::get<double>(volume));
    return {true, extended_to_text(dose, decimalSeparator) + " mcg"};
}

}  // namespace

const Extended& factor_two_tenths() {
    // The significand is 0.8 × 2^64 rounded up in its last digit, and 0.8 × 2^-2 = 0.2. A plain
    // 0.2 literal would carry only the 53 bits of a double.
    static const Extended value = make_extended(0xCCCCCCCCCCCCCCCD, -66);
    return value;
}

const Extended& factor_after_stopping() {
    static const Extended value = make_extended(0xAB851EB851EB851F, -64) * factor_two_tenths();
    return value;
}

Outcome calculate(std::string_view concentrationText, std::string_view volumeText,
                  char decimalSeparator) {
    return calculate_with_factor(factor_two_tenths(), concentrationText, volumeText,
                                 decimalSeparator);
}

Outcome calculate_after_stopping(std::string_view concentrationText, std::string_view volumeText,
                                 char decimalSeparator) {
    return calculate_with_factor(factor_after_stopping(), concentrationText, volumeText,
                                 decimalSeparator);
}

}  // namespace dose
