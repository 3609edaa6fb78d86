// Exact conversions between decimal text and quad reals.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "fit/precision.h"

// A number field taken apart by the record reader:
// (-1)^negative x whole.fraction x 10^exponent. whole and fraction hold
// decimal digits only, at least one digit between them; the exponent is
// saturated by the reader well inside the int64_t range.
struct DecimalText {
    bool negative;
    std::string_view whole;
    std::string_view fraction;
    int64_t exponent;
};

// The quad real nearest to the value, a tie going to the neighbour of larger
// magnitude. -0 stays negative zero; values below the subnormal range give the
// nearest subnormal or a zero. Returns false when the rounded magnitude is
// beyond the largest finite quad real.
bool decimal_to_quad(const DecimalText& text, quad* out);

// An Integer place. plain: the field had neither a point nor an exponent, and
// its exact value is taken; otherwise the nearest binary64 value, truncated
// toward zero. Returns false when the value does not fit a 32-bit integer.
bool decimal_to_int32(const DecimalText& text, bool plain, int32_t* out);

// Ew.d: for finite non-zero x, writes the d significant digits of |x|
// (rounded from its exact value, ties to even, carry applied) to digits,
// without a terminating NUL, and returns q such that |x| ~ 0.D x 10^q.
int quad_significant_digits(quad x, int d, char* digits);

// Fw.d: the digits of |x| x 10^d rounded to an integer (exact, ties to even),
// without leading zeros; "0" when that integer is zero.
std::string quad_fixed_digits(quad x, int d);
