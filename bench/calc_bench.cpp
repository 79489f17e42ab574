// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of one dose calculation over a realistic mix of five-character inputs,
// beside the naive way (two strtod, one product, one "%.15g").
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "calc/dose.h"

namespace {

using Pair = std::pair<std::string, std::string>;

// The strings are built once, at the first call, and shared by both benchmarks, so later
// iterations pay only for the lookup.
const std::array<Pair, 16>& inputs() {
    static const std::array<Pair, 16> pairs{{
        {"1000", "0.2"},
        {"3", "0.1"},
        {"99999", "99999"},
        {"-5", "2"},
        {"2500", "0.4"},
        {"40", "0.25"},
        {"0", "0"},
        {"12.5", "0.5"},
        {"33333", "3"},
        {"1E-5", "1"},
        {"9E307", "9E307"},
        {"800", "0.2"},
        {"1500", "1"},
        {"250", "0.05"},
        {"abc", "1"},
        {"", "0.4"},
    }};
    return pairs;
}

void BM_Calculate(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        // The index cycles through the 16 pairs, so the reported time is a mean over the mix,
        // failing and overflowing inputs included.
        const Pair& p = inputs()[i++ % inputs().size()];
        benchmark::DoNotOptimize(dose::calculate(p.first, p.second, '.'));
    }
}
BENCHMARK(BM_Calculate);

void BM_NaiveBaseline(benchmark::State& state) {
    std::size_t i = 0;
    for (auto _ : state) {
        const Pair& p = inputs()[i++ % inputs().size()];
        // strtod reports no failure here: "abc" and "" both become 0 and are formatted like any
        // number, whereas dose::calculate builds an error message for "abc".
        const double c = std::strtod(p.first.c_str(), nullptr);
        const double v = std::strtod(p.second.c_str(), nullptr);
        char text[40];
        std::snprintf(text, sizeof text, "%.15g", 0.2 * c * v);
        // Without this the compiler could drop the formatting, as nothing else reads the buffer.
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_NaiveBaseline);

}  // namespace

BENCHMARK_MAIN();
