// SPDX-License-Identifier: GPL-3.0-or-later
// Digest of every outcome over the exhaustive set (calc/exhaustive.h), as the
// x86-64 hardware reference computes it. The differential test checks the
// hardware against it, and the AArch64 run of the core must reproduce it.
#pragma once

#include <cstdint>

namespace exhaustive {
inline constexpr std::uint64_t kExpectedDigest = 0x552896c0373adc05ULL;
}
