// SPDX-License-Identifier: GPL-3.0-or-later
// The web module's C interface, built natively: reads cases, one a line, as
//     formula TAB separator TAB concentration TAB volume
// (the formula a decimal integer, given to ozone_calculate as it is)
// and writes, one a line, the status ozone_calculate returned, a TAB and the
// outcome text. The browser module must give the same lines.
#include <charconv>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

#include "web/core/dose_c.h"

int main() {
    std::ios::sync_with_stdio(false);
    std::string line;
    std::string out;
    while (std::getline(std::cin, line)) {
        std::string_view rest(line);
        std::string_view fields[4];
        for (int i = 0; i < 3; ++i) {
            const auto tab = rest.find('\t');
            if (tab == std::string_view::npos) {
                std::cerr << "malformed case: " << line << '\n';
                return 2;
            }
            fields[i] = rest.substr(0, tab);
            rest.remove_prefix(tab + 1);
        }
        fields[3] = rest;
        int formula = 0;
        const char* const end = fields[0].data() + fields[0].size();
        const auto [stop, error] = std::from_chars(fields[0].data(), end, formula);
        if (error != std::errc() || stop != end) {
            std::cerr << "malformed formula: " << line << '\n';
            return 2;
        }
        // Concentration, volume, separator, one after another.
        char* area = ozone_input_area();
        const std::size_t capacity = ozone_input_capacity();
        std::size_t used = 0;
        for (std::string_view text : {fields[2], fields[3], fields[1]}) {
            if (used + text.size() > capacity) {
                std::cerr << "case too long: " << line << '\n';
                return 2;
            }
            std::memcpy(area + used, text.data(), text.size());
            used += text.size();
        }
        const int status = ozone_calculate(formula, fields[2].size(), fields[3].size(),
                                           fields[1].size());
        out.assign(std::to_string(status)).append("\t");
        out.append(ozone_output(), ozone_output_length()).append("\n");
        std::cout << out;
    }
    return 0;
}
