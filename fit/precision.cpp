#include "fit/precision.h"

#include <atomic>
#include <cstring>

#define MPFR_WANT_FLOAT128 1
#include <mpfr.h>

#include "fit/pow_table.h"

Order compare(quad a, quad b)
{
    if (a < b) return Order::less;
    if (a > b) return Order::greater;
    return Order::equal;
}

namespace {

using u64 = uint64_t;
using u128 = unsigned __int128;
using i128 = __int128;

constexpr u128 sign_bit = static_cast<u128>(1) << 127;
constexpr u128 inf_bits = static_cast<u128>(0x7fff) << 112;

// An exponent below 2^-126 in magnitude with a positive finite base gives
// exactly 1. Tested on the bits: quad comparisons are calls into libgcc.
bool tiny_exponent(quad x, quad y)
{
    const u128 xb = quad_bits(x), yb = quad_bits(y);
    const u128 two_m126 = static_cast<u128>(16383 - 126) << 112;
    return xb != 0 && xb < inf_bits && (yb & ~sign_bit) < two_m126;
}

// The NaN that an invalid quad operation gives on this machine, so that a
// power and a quotient agree on it.
quad invalid_nan()
{
    volatile quad zero = 0;
    return zero / zero;
}

// binary128 in MPFR's terms: 113-bit significands in [1/2, 1), normal
// exponents up to 2^16384 and subnormals down to 2^-16494 = 2^(-16493-1);
// mpfr_subnormalize then rounds results below 2^-16382 to the subnormal
// grid. The range lives in per-thread MPFR state.
bool set_binary128_range()
{
    mpfr_set_emin(-16493);
    mpfr_set_emax(16384);
    return true;
}

// Touched only on the way to MPFR, so an atomic costs nothing that counts.
std::atomic<uint64_t> fallback_count{0};

} // namespace

quad power_mpfr(quad x, quad y)
{
    static thread_local const bool range_set = set_binary128_range();
    (void)range_set;
    if (tiny_exponent(x, y)) return 1;
    MPFR_DECL_INIT(mx, 113);
    MPFR_DECL_INIT(my, 113);
    MPFR_DECL_INIT(mr, 113);
    mpfr_set_float128(mx, x, MPFR_RNDN);
    mpfr_set_float128(my, y, MPFR_RNDN);
    int t = mpfr_pow(mr, mx, my, MPFR_RNDN);
    mpfr_subnormalize(mr, t, MPFR_RNDN);
    if (mpfr_nan_p(mr)) return invalid_nan();
    return mpfr_get_float128(mr, MPFR_RNDN);
}

uint64_t power_fallbacks() { return fallback_count.load(std::memory_order_relaxed); }

#if !SIMPLEX_POW_MPFR_ONLY

// The fast power: x^y = 2^(y log2 x) for finite positive x and finite y
// whose result is a normal binary128 number, in fixed-point arithmetic on
// 64-bit limbs, followed by a rounding test that hands every case it cannot
// decide to power_mpfr. Error bounds, step by step (u = 2^-191, the last bit
// of a significand in [1, 2) kept in 192 bits):
//
// 1. Reduction, exact. m in [1, 2) is the significand of x. Stage 1 takes
//    r1 ~ 1/m from the 9 bits after the leading one (for m > ~sqrt 2 it takes
//    m/2 and raises the exponent), z1 = m r1 - 1 exactly, |z1| < 2^-9; stage
//    2 takes r2 = 1 + s/2^18 ~ 1/(1 + z1), z2 = (1 + z1) r2 - 1 exactly,
//    |z2| < 2^-17.4 (tools/pow_table checks both bounds over every bucket).
//    So log2 x = e + l1 + l2 + log2(1 + z), z = z2, with the table values
//    l1, l2 rounded to nearest at 2^-192 (error <= 2^-193 each).
// 2. log2(1 + z) = z P(z). The degree-8 Taylor polynomial P8 leaves
//    |P - P8| <= |z|^9 / (10 ln 2) / (1 - |z|) < 2^-159.39. Horner at 2^-191:
//    coefficients within u/2, each product truncated (< u), earlier errors
//    damped by |z|: |P^ - P8| < 1.5u / (1 - 2^-17) < 2^-190.4. As P > 1.4426,
//    P^ = P (1 + r), |r| < 2^-159.92.
// 3. log2 x as a float L^ with a 192-bit significand:
//    a. e = 0, l1 = l2 = 0 (x within ~2^-18 of 1): L^ = z P^ (z exact), then
//       truncated to 192 bits: relative error < 2^-159.92 + 2^-191.
//    b. otherwise W = e + l1 + l2 + z P^ at 2^-192, the last term truncated:
//       |W - log2 x| < 2 2^-193 + 2^-17.4 2^-159.39 + 2^-192 < 2^-176.78;
//       here |log2 x| >= log2(1 + 2^-18) > 2^-17.48 (e = 0: m or m/2 lies
//       outside the middle buckets; e != 0: |log2 x| > 0.49), so after the
//       truncation to 192 bits the relative error is < 2^-159.31.
// 4. t^ = y L^, the product truncated to 192 bits (< 2^-191 relative), then
//    to fixed point at 2^-192 (< 2^-192). The path requires |t^| < 2^14
//    (beyond lie overflow and subnormal results) and K >= -16382 below, so
//    |t^ - y log2 x| < 2^14 (1 + 2^-159) (2^-159.31 + 2^-191) + 2^-192
//    < 2^-145.31 =: D.
// 5. t^ = K + f, f in [0, 1) exact; 2^f = 2^(a/2^8) 2^(b/2^16) 2^g with
//    g < 2^-16. Tables and coefficients are rounded down (< u each), the
//    series of 2^g stops after g^8: (g ln 2)^9 / 9! < 2^-167.22; the Horner
//    and the two products truncate (< u each, weighted by powers of g
//    inside Horner). All of it rounds down and 2^f < 2, so 1 <= M^ < 2 and
//    |M^ - 2^f| < 2^f (2^-167.22 + 5 2^-190.9) < 2^f 2^-167.19.
// 6. The true significand is 2^(f + d), |d| < D: |2^(f + d) - M^| <=
//    2^f (ln 2 D (1 + D) + 2^-167.19) < 2 (2^-145.84 + 2^-167.19) < 2^-144.83,
//    which is < 2^46.2 u. The test below uses E = 2^48 u.
// 7. Rounding test. Of M^ in 192 bits, binary128 keeps bits 191..79; the
//    tail (bits 78..0) is 2^78 at a midpoint between two neighbours. If
//    |tail - 2^78| > E, no midpoint lies within the error, so the exact
//    x^y rounds like M^ 2^K. This holds at the ends of [1, 2) too: a true
//    value just below 2^K, or just above 2^(K+1), lies within 2^-144 of that
//    power of two and rounds to it, as M^ does; for K = -16382 the subnormal
//    spacing below 2^K equals the normal one above it, and a carry out of
//    K = 16383 is an exact value beyond the overflow threshold, rounding to
//    infinity. Otherwise (a midpoint within E: halfway and near-halfway
//    cases) power_mpfr decides.

namespace {

template <int N> struct Wide { u64 w[N]; };

Wide<3> wide(const pow_table::Limbs& l) { return {{l.w[0], l.w[1], l.w[2]}}; }

// Exact product.
template <int N, int M>
inline Wide<N + M> mul(const Wide<N>& a, const Wide<M>& b)
{
    Wide<N + M> r{};
    #pragma GCC unroll 8
    for (int j = 0; j < M; ++j) {
        u64 c = 0;
        #pragma GCC unroll 8
        for (int i = 0; i < N; ++i) {
            u128 t = static_cast<u128>(a.w[i]) * b.w[j] + r.w[i + j] + c;
            r.w[i + j] = static_cast<u64>(t);
            c = static_cast<u64>(t >> 64);
        }
        r.w[j + N] = c;
    }
    return r;
}

// floor(a / 2^s) mod 2^(64 K), s >= 0.
template <int K, int N>
inline Wide<K> shr(const Wide<N>& a, int s)
{
    Wide<K> r;
    const int q = s >> 6, b = s & 63;
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        u64 lo = q + k < N ? a.w[q + k] : 0;
        u64 hi = q + k + 1 < N ? a.w[q + k + 1] : 0;
        r.w[k] = b ? (lo >> b) | (hi << (64 - b)) : lo;
    }
    return r;
}

// a 2^s mod 2^(64 K), 0 <= s < 64.
template <int K, int N>
inline Wide<K> shl(const Wide<N>& a, int s)
{
    Wide<K> r;
    #pragma GCC unroll 8
    for (int k = 0; k < K; ++k) {
        u64 lo = k < N ? a.w[k] : 0;
        u64 below = k >= 1 && k - 1 < N ? a.w[k - 1] : 0;
        r.w[k] = s ? (lo << s) | (below >> (64 - s)) : lo;
    }
    return r;
}

template <int N>
inline Wide<N> add(const Wide<N>& a, const Wide<N>& b)
{
    Wide<N> r;
    u64 c = 0;
    #pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        u128 t = static_cast<u128>(a.w[k]) + b.w[k] + c;
        r.w[k] = static_cast<u64>(t);
        c = static_cast<u64>(t >> 64);
    }
    return r;
}

template <int N>
inline Wide<N> sub(const Wide<N>& a, const Wide<N>& b)
{
    Wide<N> r;
    u64 borrow = 0;
    #pragma GCC unroll 8
    for (int k = 0; k < N; ++k) {
        u128 t = static_cast<u128>(a.w[k]) - b.w[k] - borrow;
        r.w[k] = static_cast<u64>(t);
        borrow = static_cast<u64>(t >> 64) & 1;
    }
    return r;
}

template <int N>
inline Wide<N> negate(const Wide<N>& a)
{
    return sub(Wide<N>{}, a);
}

template <int N>
inline bool is_zero(const Wide<N>& a)
{
    u64 any = 0;
    #pragma GCC unroll 8
    for (int k = 0; k < N; ++k) any |= a.w[k];
    return any == 0;
}

// Index of the highest set bit; -1 for zero.
template <int N>
inline int top_bit(const Wide<N>& a)
{
    #pragma GCC unroll 8
    for (int k = N - 1; k >= 0; --k)
        if (a.w[k]) return 64 * k + 63 - __builtin_clzll(a.w[k]);
    return -1;
}

// Sign-extends a two's complement table value to four limbs.
Wide<4> widen_signed(const pow_table::Limbs& l)
{
    return {{l.w[0], l.w[1], l.w[2], (l.w[2] >> 63) ? ~u64{0} : u64{0}}};
}

// |v| = m 2^(e - 191), m in [2^191, 2^192).
struct Float192 {
    bool neg;
    int e;
    Wide<3> m;
};

// log2 of the positive normal significand mx (113 bits, leading one at bit
// 112) times 2^ex, x != 1. Steps 1 to 3 of the analysis above.
Float192 log2_of(u128 mx, int ex)
{
    using namespace pow_table;
    const int i = static_cast<int>(mx >> 103) & (stage1_size - 1);
    const Stage1& s1 = log_stage1[i];
    const int e = ex + (i >= half_from);
    // z1 at 2^-124: m r1 has 113 + 12 bits.
    const i128 z1 = static_cast<i128>(mx * static_cast<u128>(s1.r12)) - (static_cast<i128>(1) << 124);
    const int j = static_cast<int>((z1 + (static_cast<i128>(1) << 106)) >> 107);
    const Stage2& s2 = log_stage2[j + stage2_mid];
    // z2 = z1 + s 2^-18 + s 2^-18 z1 at 2^-142. The terms overflow 128 bits
    // but their sum does not (|z2| < 2^-17.4), so they add modulo 2^128.
    const u128 z2u = (static_cast<u128>(z1) << 18) + (static_cast<u128>(static_cast<i128>(s2.s18)) << 124)
                     + static_cast<u128>(static_cast<i128>(s2.s18) * z1);
    const i128 z2 = static_cast<i128>(z2u);
    const bool zneg = z2 < 0;
    const u128 za = zneg ? -z2u : z2u;
    const Wide<2> zm{{static_cast<u64>(za), static_cast<u64>(za >> 64)}};

    // P(z) = c0 - z (c1 - z (c2 - ...)): with z > 0 every bracket is
    // positive, with z < 0 every sign turns to plus.
    Wide<3> p = wide(log_poly[log_degree]);
    for (int k = log_degree - 1; k >= 0; --k) {
        Wide<3> zp = shr<3>(mul(p, zm), 142);
        p = zneg ? add(wide(log_poly[k]), zp) : sub(wide(log_poly[k]), zp);
    }

    Float192 r;
    if (e == 0 && (i == 0 || i == stage1_size - 1) && j == 0) {
        // Nothing to add: keep every bit of z P at 2^-333.
        const Wide<5> zp = mul(p, zm);
        const int t = top_bit(zp);  // >= 220: |z| >= 2^-113
        r.neg = zneg;
        r.e = t - 333;
        r.m = shr<3>(zp, t - 191);
        return r;
    }
    const Wide<3> zp = shr<3>(mul(p, zm), 141);
    Wide<4> w = add(widen_signed(s1.l), widen_signed(s2.l));
    w.w[3] += static_cast<u64>(static_cast<int64_t>(e));
    const Wide<4> zp4{{zp.w[0], zp.w[1], zp.w[2], 0}};
    w = zneg ? sub(w, zp4) : add(w, zp4);
    r.neg = w.w[3] >> 63;
    if (r.neg) w = negate(w);
    const int t = top_bit(w);  // >= 174: |log2 x| > 2^-17.48
    r.e = t - 192;
    r.m = t >= 191 ? shr<3>(w, t - 191) : shl<3>(w, 191 - t);
    return r;
}

// 2^f for f in [0, 1) at 2^-192, as a significand in [1, 2) at 2^-191.
// Step 5 of the analysis.
Wide<3> exp2_of(const Wide<3>& f)
{
    using namespace pow_table;
    const int a = static_cast<int>(f.w[2] >> 56);
    const int b = static_cast<int>(f.w[2] >> 48) & (exp_size - 1);
    Wide<3> g = f;
    g.w[2] &= (u64{1} << 48) - 1;
    Wide<3> q = wide(exp_poly[exp_degree]);
    for (int k = exp_degree - 1; k >= 0; --k) q = add(wide(exp_poly[k]), shr<3>(mul(g, q), 192));
    const Wide<3> ab = shr<3>(mul(wide(exp_hi[a]), wide(exp_lo[b])), 191);
    return shr<3>(mul(ab, q), 191);
}

bool power_fast(quad x, quad y, quad& result)
{
    const u128 frac_mask = (static_cast<u128>(1) << 112) - 1;
    const u128 xb = quad_bits(x), yb = quad_bits(y);
    const int xf = static_cast<int>(xb >> 112) & 0x7fff;
    const int yf = static_cast<int>(yb >> 112) & 0x7fff;
    if ((xb >> 127) || xf == 0x7fff || yf == 0x7fff || yf == 0) return false;
    u128 mx = xb & frac_mask;
    int ex;
    if (xf == 0) {
        if (mx == 0) return false;
        const u64 hi = static_cast<u64>(mx >> 64);
        const int lz = hi ? __builtin_clzll(hi) : 64 + __builtin_clzll(static_cast<u64>(mx));
        mx <<= lz - 15;
        ex = -16382 - (lz - 15);
    } else {
        mx |= static_cast<u128>(1) << 112;
        ex = xf - 16383;
    }
    if (ex == 0 && mx == static_cast<u128>(1) << 112) return false;  // x = 1

    const Float192 l = log2_of(mx, ex);

    // Step 4: t = y log2 x.
    const u128 my = (yb & frac_mask) | (static_cast<u128>(1) << 112);
    const Wide<5> yl = mul(l.m, Wide<2>{{static_cast<u64>(my), static_cast<u64>(my >> 64)}});
    const int carry = static_cast<int>(yl.w[4] >> 48) & 1;  // product bit 304
    const Wide<3> tm = shr<3>(yl, 112 + carry);
    const int te = (yf - 16383) + l.e + carry;  // |t| in [2^te, 2^(te+1))
    if (te >= 14) return false;                 // overflow or subnormal
    // |t| 2^192 = tm 2^(te+1): integer part and fraction.
    const int sh = te + 1;
    u64 whole = 0;
    Wide<3> f;
    if (sh > 0) {
        whole = tm.w[2] >> (64 - sh);
        f = shl<3>(tm, sh);
    } else {
        f = shr<3>(tm, -sh);
    }
    int k = static_cast<int>(whole);
    const bool tneg = static_cast<bool>(yb >> 127) != l.neg;
    if (tneg) {
        // -(k + f) = -(k + 1) + (1 - f) for f > 0.
        k = -k;
        if (!is_zero(f)) {
            --k;
            f = negate(f);
        }
    }
    if (k < -16382) return false;  // subnormal or zero

    // Steps 5 to 7.
    const Wide<3> m = exp2_of(f);
    const u128 tail = (static_cast<u128>(m.w[1] & 0x7fff) << 64) | m.w[0];
    const u128 half = static_cast<u128>(1) << 78;
    const u128 err = static_cast<u128>(1) << 48;
    if (tail + err >= half && tail <= half + err) return false;
    u128 sig = (static_cast<u128>(m.w[2]) << 49) | (m.w[1] >> 15);
    if (tail > half) ++sig;
    if (sig >> 113) {
        sig >>= 1;
        ++k;
    }
    // k = 16384 gives the bits of infinity.
    result = quad_from_bits((static_cast<u128>(k + 16383) << 112) | (sig & frac_mask));
    return true;
}

} // namespace

#endif

quad power(quad x, quad y)
{
#if SIMPLEX_POW_MPFR_ONLY
    fallback_count.fetch_add(1, std::memory_order_relaxed);
    return power_mpfr(x, y);
#else
    const u128 one_bits = static_cast<u128>(16383) << 112;
    if (tiny_exponent(x, y) || quad_bits(x) == one_bits) return 1;
    quad r;
    if (power_fast(x, y, r)) return r;
    fallback_count.fetch_add(1, std::memory_order_relaxed);
    return power_mpfr(x, y);
#endif
}
