#!/usr/bin/python3
"""Writes the constant tables that stand in for libm in the engine and the
library, so that every platform plays the same bits whatever its C runtime:

  engine/tables.h, engine/tables.cpp   vibrato and auto-vibrato sines, linear
                                       frequencies, Amiga periods
  library/fade_coefficients.h          the fade curve's polynomial

Each entry is what the engine's arithmetic keeps when its sine or power of two
is the exact value rounded correctly to double: the script works to 80 digits
with decimal, proves each rounding to double correct (the error bound lies
inside one rounding interval), and then does the engine's own double steps
with Python floats, which are IEEE doubles rounded to nearest.

    /usr/bin/python3 scripts/make-tables.py           rewrite the files
    /usr/bin/python3 scripts/make-tables.py --check   fail if they differ
    /usr/bin/python3 scripts/make-tables.py --margins how near each table
                                                      comes to a truncation

Only the Python standard library is used.
"""
import decimal
import math
import os
import sys
from decimal import Decimal
from fractions import Fraction

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DIGITS = 80
decimal.getcontext().prec = DIGITS
# Relative error of every high-precision value below, with room to spare.
RELATIVE_ERROR = Fraction(1, 10 ** (DIGITS - 10))

INT32_MAX = 2 ** 31 - 1


# ---- exact rounding to binary floating point --------------------------------

def round_to_binary(value, mantissa_bits):
    """Nearest binary float with the given mantissa bits (ties to even), as a
    Fraction; value is a Fraction (normal range only: enough here)."""
    if value == 0:
        return Fraction(0)
    sign = -1 if value < 0 else 1
    value = abs(value)
    exponent = value.numerator.bit_length() - value.denominator.bit_length()
    if Fraction(2) ** exponent > value:
        exponent -= 1
    scale = Fraction(2) ** (exponent - mantissa_bits + 1)
    scaled = value / scale
    whole = scaled.numerator // scaled.denominator
    rest = scaled - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return sign * whole * scale


def correctly_rounded_double(approximation):
    """The double nearest the exact value that `approximation` (a Decimal
    within RELATIVE_ERROR of it) stands for; refuses when the error bound
    straddles a rounding boundary."""
    value = Fraction(approximation)
    error = abs(value) * RELATIVE_ERROR
    low = round_to_binary(value - error, 53)
    high = round_to_binary(value + error, 53)
    if low != high:
        raise ArithmeticError(f"cannot round {approximation} to double: too close to a boundary")
    return float(low)


def float32_from_bits(bits):
    sign = -1 if bits >> 31 else 1
    exponent = (bits >> 23) & 0xFF
    mantissa = bits & 0x7FFFFF
    assert 0 < exponent < 255
    return sign * Fraction(0x800000 + mantissa, 0x800000) * Fraction(2) ** (exponent - 127)


def float32_literal(text):
    """The float a C literal such as 0.024543688f stands for (rounded once)."""
    return round_to_binary(Fraction(Decimal(text)), 24)


# ---- high-precision functions -----------------------------------------------

def pi():
    # Machin: pi = 16 atan(1/5) - 4 atan(1/239).
    def atan_inverse(n):
        total, term, k = Decimal(0), Decimal(1) / n, 0
        n2 = n * n
        while term != 0:
            total += term / (2 * k + 1) if k % 2 == 0 else -term / (2 * k + 1)
            term /= n2
            k += 1
        return total
    with decimal.localcontext() as context:
        context.prec = DIGITS + 10
        value = 16 * atan_inverse(5) - 4 * atan_inverse(239)
    return +value


PI = pi()
LN2 = Decimal(2).ln()


def sine(x):
    """sin of an exact Decimal argument (|x| below 20)."""
    with decimal.localcontext() as context:
        context.prec = DIGITS + 20
        total, term, k = Decimal(0), x, 1
        while abs(term) > Decimal(10) ** -(DIGITS + 15):
            total += term
            term = -term * x * x / ((k + 1) * (k + 2))
            k += 2
    return +total


def power_of_two(x):
    """2^x of an exact Decimal argument."""
    with decimal.localcontext() as context:
        context.prec = DIGITS + 20
        value = (x * LN2).exp()
    return +value


def exact(value):
    """A double as an exact Decimal."""
    return Decimal(value)


def trunc_saturated(value):
    """The engine's truncation toward zero with int32 saturation."""
    if value >= 2147483647.0:
        return INT32_MAX
    if value <= -2147483648.0:
        return -INT32_MAX - 1
    return int(value)


# ---- the engine's quantities ------------------------------------------------

WAVE_SINE_SCALE = 0.049087375                        # double constant
AUTO_VIBRATO_SINE_SCALE = float(float32_literal("0.024543688"))
ONE_TWELFTH = float(float32_from_bits(0x3DAAAAAB))
ONE_OVER_768 = float(float32_from_bits(0x3AAAAAAB))
LINEAR_BASE_FREQUENCY = 8363
AMIGA_PERIOD_SCALE = 13.375


def vibrato_sine(phase):
    """|sin(2 * phase * 0.049087375)| * 256, truncated (phase -128..127)."""
    argument = float(2 * phase) * WAVE_SINE_SCALE
    value = abs(correctly_rounded_double(sine(exact(argument)))) * 256.0
    return int(value), value


def auto_vibrato_sine(phase):
    """sin(phase * (double)0.024543688f) * 64, truncated (phase 0..255)."""
    argument = float(phase) * AUTO_VIBRATO_SINE_SCALE
    value = correctly_rounded_double(sine(exact(argument))) * 64.0
    return int(value), value


def linear_frequency(exponent_periods):
    """trunc(8363 * 2^(n * (float)(1/768))), saturated."""
    exponent = float(exponent_periods) * ONE_OVER_768
    value = LINEAR_BASE_FREQUENCY * correctly_rounded_double(power_of_two(exact(exponent)))
    return trunc_saturated(value), value


def amiga_period(semitones_below_top):
    """trunc(13.375 * 2^(s * (float)(1/12))), saturated."""
    exponent = float(semitones_below_top) * ONE_TWELFTH
    value = AMIGA_PERIOD_SCALE * correctly_rounded_double(power_of_two(exact(exponent)))
    return trunc_saturated(value), value


def nonzero_span(function, start):
    """The arguments around `start` whose truncated value lies strictly
    between 0 and the int32 maximum; the function rises with its argument, so
    every argument below gives 0 and every one above the maximum."""
    first = start
    while function(first - 1)[0] > 0:
        first -= 1
    last = start
    while function(last + 1)[0] < INT32_MAX:
        last += 1
    assert function(first - 1)[0] == 0 and function(last + 1)[0] == INT32_MAX
    return first, last


def fade_coefficients(count=12):
    """sin(pi u) = u * sum c_k (u^2)^k: c_k = (-1)^k pi^(2k+1) / (2k+1)!, each
    rounded to double. On |u| <= 1/2 the first term left out stays below
    2^-59, far inside one rounding of the result."""
    coefficients = []
    for k in range(count):
        with decimal.localcontext() as context:
            context.prec = DIGITS + 10
            c = PI ** (2 * k + 1) / math.factorial(2 * k + 1)
        coefficients.append(correctly_rounded_double(-c if k % 2 else c))
    left_out = (math.pi / 2) ** (2 * count + 1) / math.factorial(2 * count + 1)
    assert left_out < 2.0 ** -59
    return coefficients


# ---- the files --------------------------------------------------------------

HEADER_NOTE = "// Written by scripts/make-tables.py: do not edit; rerun the script.\n"


def rows(values, per_line, width):
    text = []
    for i in range(0, len(values), per_line):
        text.append("    " + " ".join(f"{v},".rjust(width) for v in values[i:i + per_line]).rstrip())
    return "\n".join(text)


def generate():
    vibrato = [vibrato_sine(p)[0] for p in range(-128, 128)]
    # Indexed by the phase read as an unsigned byte.
    vibrato_by_byte = vibrato[128:] + vibrato[:128]
    auto_vibrato = [auto_vibrato_sine(p)[0] for p in range(256)]
    linear_first, linear_last = nonzero_span(linear_frequency, 0)
    linear = [linear_frequency(n)[0] for n in range(linear_first, linear_last + 1)]
    amiga_first, amiga_last = nonzero_span(amiga_period, 0)
    amiga = [amiga_period(s)[0] for s in range(amiga_first, amiga_last + 1)]
    fade = fade_coefficients()

    header = f"""{HEADER_NOTE}//
// The engine's sines and powers of two as the integers it keeps: each entry is
// the engine's formula truncated as the engine truncates it, with the sine or
// the power rounded correctly to double. No libm is called at play time, so
// every C runtime plays the same bits.
#pragma once

#include <cstdint>

namespace engine_tables {{

// |sin(2 * phase * 0.049087375)| * 256, truncated, for the vibrato and tremolo
// phase read as an unsigned byte (phase -1 is entry 255).
extern const int16_t kVibratoSine[256];

// sin(phase * (double)0.024543688f) * 64, truncated, for auto-vibrato phases
// 0 to 255.
extern const int8_t kAutoVibratoSine[256];

// The two exponents take 1/768 and 1/12 rounded to single precision. Both lie
// a little above the exact value, so whole octaves land a hair above the power
// of two and survive the truncation (period 3840 gives 16726 Hz, not 16725).
//
// trunc(8363 * 2^(n * (float)(1/768))) for n = 4608 - period + periodOffset
// from kLinearFrequencyFirst to kLinearFrequencyLast; below them the frequency
// is 0, above them it saturates to 2147483647.
constexpr int32_t kLinearFrequencyFirst = {linear_first};
constexpr int32_t kLinearFrequencyLast = {linear_last};
extern const int32_t kLinearFrequencies[{len(linear)}];

// trunc(13.375 * 2^(s * (float)(1/12))) for s semitones below the top note
// from kAmigaPeriodFirst to kAmigaPeriodLast; below them 0, above them
// 2147483647.
constexpr int32_t kAmigaPeriodFirst = {amiga_first};
constexpr int32_t kAmigaPeriodLast = {amiga_last};
extern const int32_t kAmigaPeriods[{len(amiga)}];

}}  // namespace engine_tables
"""
    source = f"""{HEADER_NOTE}#include "engine/tables.h"

namespace engine_tables {{

const int16_t kVibratoSine[256] = {{
{rows(vibrato_by_byte, 16, 4)}
}};

const int8_t kAutoVibratoSine[256] = {{
{rows(auto_vibrato, 16, 4)}
}};

const int32_t kLinearFrequencies[{len(linear)}] = {{
{rows(linear, 8, 11)}
}};

const int32_t kAmigaPeriods[{len(amiga)}] = {{
{rows(amiga, 8, 11)}
}};

}}  // namespace engine_tables
"""
    fade_lines = "\n".join(f"    {c.hex()},  // {c!r}" for c in fade)
    fade_header = f"""{HEADER_NOTE}//
// sin(pi u) on |u| <= 1/2 as u * p(u^2), p's coefficients in rising order:
// (-1)^k pi^(2k+1) / (2k+1)!, each rounded correctly to double. Evaluated by
// Horner's rule with basic operations only, the curve is the same on every
// platform.
#pragma once

namespace library_internal {{

constexpr double kFadeSineCoefficients[{len(fade)}] = {{
{fade_lines}
}};

}}  // namespace library_internal
"""
    return {
        "engine/tables.h": header,
        "engine/tables.cpp": source,
        "library/fade_coefficients.h": fade_header,
    }


def margins():
    """For each table, the nearest approach (in units in the last place of the
    double) of a value before its truncation to an integer: a libm that is
    off by fewer units than this gives the same table."""
    def ulp(value):
        return math.ulp(value)

    def nearest(function, arguments):
        best = None
        for a in arguments:
            kept, value = function(a)
            if value == int(value):
                continue  # exact: 2^0 and sin(0), the same in every libm
            below = abs(value) - math.floor(abs(value))
            above = math.floor(abs(value)) + 1 - abs(value)
            distance = min(below, above) / ulp(value)
            if best is None or distance < best[0]:
                best = (distance, a)
        return best

    linear_first, linear_last = nonzero_span(linear_frequency, 0)
    amiga_first, amiga_last = nonzero_span(amiga_period, 0)
    for name, function, arguments in (
            ("vibrato sine", vibrato_sine, range(-128, 128)),
            ("auto-vibrato sine", auto_vibrato_sine, range(256)),
            ("linear frequencies", linear_frequency, range(linear_first, linear_last + 1)),
            ("Amiga periods", amiga_period, range(amiga_first, amiga_last + 1))):
        distance, argument = nearest(function, arguments)
        print(f"{name}: nearest approach {distance:.0f} ulp (argument {argument})")


def main():
    if "--margins" in sys.argv[1:]:
        margins()
        return 0
    check = "--check" in sys.argv[1:]
    stale = []
    for path, text in generate().items():
        full = os.path.join(ROOT, path)
        if check:
            try:
                with open(full, encoding="utf-8") as f:
                    if f.read() != text:
                        stale.append(path)
            except FileNotFoundError:
                stale.append(path)
        else:
            with open(full, "w", encoding="utf-8") as f:
                f.write(text)
    if stale:
        print("make-tables: these files differ from what the script writes: " + ", ".join(stale)
              + " (run /usr/bin/python3 scripts/make-tables.py)", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
