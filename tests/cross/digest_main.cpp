// SPDX-License-Identifier: GPL-3.0-or-later
// Computes the digest of the core's outcomes over the exhaustive set and
// compares it with the one verified against the x86-64 hardware. Built for
// platforms whose long double is not the 80-bit type.
#include <cfloat>
#include <cstdio>

#include "calc/exhaustive.h"
#include "calc/exhaustive_digest.h"

int main() {
    exhaustive::Digest digest;
    long count = 0;
    exhaustive::for_each_case([&](const exhaustive::Case& c) {
        digest.add(exhaustive::run(c));
        ++count;
    });
    const auto actual = static_cast<unsigned long long>(digest.value());
    const auto expected = static_cast<unsigned long long>(exhaustive::kExpectedDigest);
    std::printf("long double significand: %d bits\n", LDBL_MANT_DIG);
    std::printf("%ld calculations, digest %016llx, expected %016llx\n", count, actual, expected);
    if (actual != expected) {
        std::printf("1 failed: digest differs from the x86-64 hardware\n");
        return 1;
    }
    return 0;
}
