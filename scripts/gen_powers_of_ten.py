#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the nearest 64-bit-significand values of the powers of ten used by
calc/extended.cpp, and of 0.2 and 0.67, as (significand, binary exponent) with
value = significand * 2^exponent, rounded to nearest with ties to even."""
from fractions import Fraction


def nearest(value: Fraction) -> tuple[int, int]:
    e = value.numerator.bit_length() - value.denominator.bit_length()
    while Fraction(2) ** e > value:
        e -= 1
    while Fraction(2) ** (e + 1) <= value:
        e += 1
    scaled = value / Fraction(2) ** (e - 63)
    q = scaled.numerator // scaled.denominator
    rest = scaled - q
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and q % 2 == 1):
        q += 1
    exponent = e - 63
    if q == 1 << 64:
        q >>= 1
        exponent += 1
    return q, exponent


def table(name: str, powers: list[int]) -> None:
    print(f"// {name}")
    for p in powers:
        q, e = nearest(Fraction(10) ** p)
        print(f"    {{0x{q:016X}, {e}}},  // 10^{p}")


table("10^0 ... 10^31", list(range(32)))
table("10^(32 j), j = 0 ... 15", [32 * j for j in range(16)])
table("10^(512 m), m = 0 ... 9", [512 * m for m in range(10)])
for text in ("0.2", "0.67"):
    q, e = nearest(Fraction(text))
    print(f"// {text}: 0x{q:016X}, {e}")
