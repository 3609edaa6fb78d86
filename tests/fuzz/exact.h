// Exact rational arithmetic for the fuzz targets: the value of a quad real, the
// nearest binary128 or binary64 value of a rational, and the decimal digits of
// Ew.d and Fw.d, all straight from the definitions with GMP rationals. Written
// apart from fit/decimal on purpose: the targets compare the two.
#pragma once
#include <gmp.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fit/precision.h"
#include "support/gmp_values.h"
#include "support/quad_hex.h"

namespace exact {

using u128 = unsigned __int128;

// The bits of a quad real as 32 hex digits, for messages.
inline std::string hex(u128 b) { return quad_hex(quad_from_bits(b)); }

constexpr u128 sign_bit = static_cast<u128>(1) << 127;
constexpr u128 quad_nan_bits = static_cast<u128>(0x7FFF8000) << 96;
constexpr u128 quad_inf_bits = static_cast<u128>(0x7FFF) << 112;

inline bool is_finite(quad x) { return ((quad_bits(x) >> 112) & 0x7FFF) != 0x7FFF; }

using gmp::Q;
using gmp::Z;
using gmp::get_u128;
using gmp::set_u128;

// |x| of a finite quad real, exactly: fraction field and exponent field read
// off the IEEE 754 interchange format.
inline void abs_value(quad x, mpq_t r)
{
    const u128 b = quad_bits(x);
    const int field = static_cast<int>((b >> 112) & 0x7FFF);
    u128 m = b & ((static_cast<u128>(1) << 112) - 1);
    long e = -16494; // 2^(1 - 16383 - 112)
    if (field != 0) {
        m |= static_cast<u128>(1) << 112;
        e = field - 16495;
    }
    Z n;
    set_u128(n.v, m);
    mpq_set_z(r, n.v);
    if (e >= 0)
        mpq_mul_2exp(r, r, static_cast<mp_bitcnt_t>(e));
    else
        mpq_div_2exp(r, r, static_cast<mp_bitcnt_t>(-e));
}

// 10^e as a rational.
inline void pow10(mpq_t r, long e)
{
    Z p;
    mpz_ui_pow_ui(p.v, 10, static_cast<unsigned long>(e < 0 ? -e : e));
    mpq_set_z(r, p.v);
    if (e < 0) mpq_inv(r, r);
}

// floor(log2 v) for v > 0.
inline long floor_log2(const mpq_t v)
{
    long e = static_cast<long>(mpz_sizeinbase(mpq_numref(v), 2)) -
             static_cast<long>(mpz_sizeinbase(mpq_denref(v), 2));
    Q p;
    for (;;) {
        mpq_set_ui(p.v, 1, 1);
        if (e >= 0)
            mpq_mul_2exp(p.v, p.v, static_cast<mp_bitcnt_t>(e));
        else
            mpq_div_2exp(p.v, p.v, static_cast<mp_bitcnt_t>(-e));
        if (mpq_cmp(p.v, v) > 0) {
            --e;
            continue;
        }
        mpq_mul_2exp(p.v, p.v, 1);
        if (mpq_cmp(p.v, v) <= 0) {
            ++e;
            continue;
        }
        return e;
    }
}

// v = t + f with t = floor(v), 0 <= f < 1; returns the sign of f - 1/2.
inline int split_half(const mpq_t v, mpz_t t)
{
    Z r;
    mpz_fdiv_qr(t, r.v, mpq_numref(v), mpq_denref(v));
    mpz_mul_2exp(r.v, r.v, 1);
    return mpz_cmp(r.v, mpq_denref(v));
}

// The binary floating-point neighbours of v > 0 with prec significant bits
// and the last place no finer than 2^kmin: v lies in [lo x 2^k, (lo+1) x 2^k].
struct Bracket {
    u128 lo;   // below 2^prec
    long k;
    int half;  // sign of (v / 2^k - lo) - 1/2
    bool exact; // v == lo x 2^k
};

inline Bracket bracket(const mpq_t v, int prec, long kmin)
{
    long k = floor_log2(v) - (prec - 1);
    if (k < kmin) k = kmin;
    Q s;
    mpq_set(s.v, v);
    if (k >= 0)
        mpq_div_2exp(s.v, s.v, static_cast<mp_bitcnt_t>(k));
    else
        mpq_mul_2exp(s.v, s.v, static_cast<mp_bitcnt_t>(-k));
    Z t;
    Bracket b;
    b.half = split_half(s.v, t.v);
    b.lo = get_u128(t.v);
    b.k = k;
    b.exact = mpz_cmp_ui(mpq_denref(s.v), 1) == 0;
    return b;
}

// The binary128 encoding of m x 2^k, m <= 2^113 with the hidden bit counted
// (k = kmin and m < 2^112 for a subnormal); false when it is beyond the
// largest finite value.
inline bool encode_quad(u128 m, long k, u128* bits)
{
    if (m == (static_cast<u128>(1) << 113)) {
        m >>= 1;
        ++k;
    }
    if (m < (static_cast<u128>(1) << 112)) { // subnormal or zero, k == kmin
        *bits = m;
        return true;
    }
    const long field = k + 16495;
    if (field >= 0x7FFF) return false;
    *bits = (static_cast<u128>(field) << 112) | (m - (static_cast<u128>(1) << 112));
    return true;
}

// Nearest binary128 to v > 0, ties away from zero. Also the other neighbour,
// for callers that accept either one close to a tie. False on overflow.
inline bool nearest_quad(const mpq_t v, u128* bits, u128* other, int* half)
{
    const Bracket b = bracket(v, 113, -16494);
    const u128 up = b.lo + 1;
    const bool round_up = b.half >= 0;
    *half = b.half;
    u128 lo_bits = 0, up_bits = 0;
    const bool lo_ok = encode_quad(b.lo, b.k, &lo_bits);
    const bool up_ok = encode_quad(up, b.k, &up_bits);
    if (round_up ? !up_ok : !lo_ok) return false;
    *bits = round_up ? up_bits : lo_bits;
    *other = round_up ? lo_bits : (up_ok ? up_bits : lo_bits);
    if (b.exact) *other = *bits;
    return true;
}

// Nearest binary64 to v > 0, ties to even, as its exact value; false on
// overflow.
inline bool nearest_double(const mpq_t v, mpq_t out)
{
    const Bracket b = bracket(v, 53, -1074);
    u128 m = b.lo;
    if (b.half > 0 || (b.half == 0 && (m & 1))) ++m;
    long k = b.k;
    if (m == (static_cast<u128>(1) << 53)) {
        m >>= 1;
        ++k;
    }
    if (m >= (static_cast<u128>(1) << 52) && k > 1023 - 52) return false;
    Z z;
    set_u128(z.v, m);
    mpq_set_z(out, z.v);
    if (k >= 0)
        mpq_mul_2exp(out, out, static_cast<mp_bitcnt_t>(k));
    else
        mpq_div_2exp(out, out, static_cast<mp_bitcnt_t>(-k));
    return true;
}

// Ew.d digits of a finite non-zero x: D with d digits and q, |x| rounded to
// d significant digits (ties to even) being 0.D x 10^q.
inline int significant_digits(quad x, int d, std::string* digits)
{
    Q v, t, p;
    abs_value(x, v.v);
    // q with 10^(q-1) <= v < 10^q, found by exact comparison from an estimate.
    long q = static_cast<long>(mpz_sizeinbase(mpq_numref(v.v), 10)) -
             static_cast<long>(mpz_sizeinbase(mpq_denref(v.v), 10));
    for (;;) {
        pow10(p.v, q - 1);
        if (mpq_cmp(v.v, p.v) < 0) {
            --q;
            continue;
        }
        pow10(p.v, q);
        if (mpq_cmp(v.v, p.v) >= 0) {
            ++q;
            continue;
        }
        break;
    }
    pow10(p.v, d - q);
    mpq_mul(t.v, v.v, p.v);
    Z D, top;
    const int half = split_half(t.v, D.v);
    if (half > 0 || (half == 0 && mpz_odd_p(D.v))) mpz_add_ui(D.v, D.v, 1);
    mpz_ui_pow_ui(top.v, 10, static_cast<unsigned long>(d));
    if (mpz_cmp(D.v, top.v) == 0) {
        mpz_ui_pow_ui(D.v, 10, static_cast<unsigned long>(d - 1));
        ++q;
    }
    char* s = mpz_get_str(nullptr, 10, D.v);
    digits->assign(s);
    void (*release)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(s, std::strlen(s) + 1);
    return static_cast<int>(q);
}

// Fw.d digits of a finite x: |x| x 10^d rounded to an integer (ties to even),
// "0" for zero.
inline std::string fixed_digits(quad x, int d)
{
    Q v, p;
    abs_value(x, v.v);
    pow10(p.v, d);
    mpq_mul(v.v, v.v, p.v);
    Z n;
    const int half = split_half(v.v, n.v);
    if (half > 0 || (half == 0 && mpz_odd_p(n.v))) mpz_add_ui(n.v, n.v, 1);
    char* s = mpz_get_str(nullptr, 10, n.v);
    std::string out(s);
    void (*release)(void*, size_t);
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(s, std::strlen(s) + 1);
    return out;
}

} // namespace exact
