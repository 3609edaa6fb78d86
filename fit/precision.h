// Module preci: the quad real of the fit and the operations on it that the
// compiler does not give correctly rounded by itself.
#pragma once
#include <cstdint>
#include <cstring>

using quad = __float128;

// The 128 bits of a quad real, sign and exponent at the high end, and back.
inline unsigned __int128 quad_bits(quad x)
{
    unsigned __int128 b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

inline quad quad_from_bits(unsigned __int128 b)
{
    quad x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Three-way comparison: +0 equals -0, and a NaN operand makes the result equal.
enum class Order { less, equal, greater };
Order compare(quad a, quad b);

// Exact: every 32-bit integer is a quad real.
inline quad to_quad(int32_t i) { return static_cast<quad>(i); }

// The one quiet NaN of the program.
inline quad quiet_nan() { return __builtin_nanq(""); }

// x^y correctly rounded to nearest (ties to even), IEEE 754-2008 pow special
// values, gradual underflow; an exponent below 2^-126 in magnitude with a
// positive finite base gives exactly 1. An invalid case gives the NaN of an
// invalid quad operation (0/0), not quiet_nan(). A fast fixed-point path
// answers almost every call; what it cannot decide goes to power_mpfr, so
// the two agree bit for bit.
quad power(quad x, quad y);

// The same function computed by MPFR alone: the reference of the fast path.
quad power_mpfr(quad x, quad y);

// How many calls of power so far were answered by power_mpfr (every call in
// the MPFR-only build).
uint64_t power_fallbacks();
