#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#define MPFR_WANT_FLOAT128 1
#include <mpfr.h>

#include "fit/precision.h"
#include "support/quad_hex.h"

namespace {

using u128 = unsigned __int128;

const quad inf = __builtin_infq();
const quad qnan = quiet_nan();

quad two_to(int k)
{
    // Exact for every k of binary128, subnormals included.
    if (k >= -16382) return quad_from_bits(static_cast<u128>(k + 16383) << 112);
    return quad_from_bits(static_cast<u128>(1) << (k + 16494));
}

bool is_nan(quad x) { return x != x; }

// The value as the tests print it: hex digits, or NaN (any NaN).
std::string shown(quad x) { return is_nan(x) ? std::string("NaN") : quad_hex(x); }

} // namespace

TEST(Compare, ZerosAreEqualAndNaNComparesEqual)
{
    struct Case { quad a, b; Order want; };
    const Case cases[] = {
        {1, 2, Order::less},      {2, 1, Order::greater}, {0.0Q, -0.0Q, Order::equal},
        {qnan, 1, Order::equal},   {1, qnan, Order::equal}, {qnan, qnan, Order::equal},
        {-inf, 1, Order::less},
    };
    for (const Case& c : cases) EXPECT_EQ(compare(c.a, c.b), c.want);
}

// The special values of pow in IEEE 754-2008, and the rule that an exponent
// below 2^-126 in magnitude with a positive finite base gives exactly 1.
TEST(Power, SpecialValues)
{
    const quad max = 0x1.ffffffffffffffffffffffffffffp16383Q;
    const quad min_sub = two_to(-16494);
    const quad below_one = 1 - 0x1p-113Q;
    struct Case { quad x, y, want; const char* why; };
    const Case cases[] = {
        {0.0Q, -3, inf, "+0, negative odd integer"},
        {-0.0Q, -3, -inf, "-0, negative odd integer"},
        {-0.0Q, -2, inf, "-0, negative even integer"},
        {-0.0Q, -0.5Q, inf, "-0, negative non-integer"},
        {0.0Q, 3, 0.0Q, "+0, positive odd integer"},
        {-0.0Q, 3, -0.0Q, "-0, positive odd integer"},
        {-0.0Q, 2, 0.0Q, "-0, positive even integer"},
        {-0.0Q, 0.5Q, 0.0Q, "-0, positive non-integer"},
        {-0.0Q, -inf, inf, "-0, -inf"},
        {0.0Q, inf, 0.0Q, "+0, +inf"},
        {0.0Q, 0x1p-130Q, 0.0Q, "zero base is not positive: no tiny-exponent rule"},
        {-1, inf, 1, "-1, +inf"},
        {-1, -inf, 1, "-1, -inf"},
        {1, qnan, 1, "1, NaN"},
        {1, -inf, 1, "1, -inf"},
        {qnan, 0.0Q, 1, "NaN, +0"},
        {qnan, -0.0Q, 1, "NaN, -0"},
        {-inf, -0.0Q, 1, "-inf, -0"},
        {-3, 0.0Q, 1, "negative base, zero"},
        {-2, 0.5Q, qnan, "negative base, non-integer"},
        {-2, 0x1p-130Q, qnan, "negative base, tiny non-integer"},
        {-inf, 0.5Q, inf, "-inf, positive non-integer"},
        {-2, 3, -8, "negative base, odd integer"},
        {-2, 2, 4, "negative base, even integer"},
        {-1, 0x1p200Q, 1, "-1, huge even integer"},
        {-2, 16385, -inf, "negative base, odd integer, overflow"},
        {-2, -16495, -0.0Q, "negative base, odd integer, halfway to zero"},
        {-2, -16494, min_sub, "negative base, even integer, least subnormal"},
        {0.5Q, inf, 0.0Q, "|x| < 1, +inf"},
        {-0.5Q, inf, 0.0Q, "|x| < 1 negative, +inf"},
        {0.5Q, -inf, inf, "|x| < 1, -inf"},
        {2, inf, inf, "|x| > 1, +inf"},
        {-2, -inf, 0.0Q, "|x| > 1 negative, -inf"},
        {inf, -1, 0.0Q, "+inf, negative"},
        {inf, 0.5Q, inf, "+inf, positive"},
        {-inf, 3, -inf, "-inf, positive odd integer"},
        {-inf, 2, inf, "-inf, positive even integer"},
        {-inf, -3, -0.0Q, "-inf, negative odd integer"},
        {-inf, -2, 0.0Q, "-inf, negative even integer"},
        {-inf, -0.5Q, 0.0Q, "-inf, negative non-integer"},
        {qnan, 1, qnan, "NaN base"},
        {2, qnan, qnan, "NaN exponent"},
        {-1, qnan, qnan, "-1, NaN"},
        {inf, 0x1p-130Q, inf, "infinite base is not finite: no tiny-exponent rule"},
        {3, 0x1p-127Q, 1, "tiny exponent"},
        {min_sub, 0x1.ffffffffffffffffffffffffffffp-127Q, 1, "tiny exponent, would be 1 - 2^-113"},
        {max, -0x1.ffffffffffffffffffffffffffffp-127Q, 1, "tiny negative exponent, would be 1 - 2^-113"},
        {min_sub, 0x1p-126Q, below_one, "exponent 2^-126 is not tiny"},
        {3, 0.0Q, 1, "zero exponent"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(shown(power_mpfr(c.x, c.y)), shown(c.want)) << c.why;
        EXPECT_EQ(shown(power(c.x, c.y)), shown(c.want)) << c.why;
    }
}

// An invalid power gives the NaN of an invalid quad operation.
TEST(Power, InvalidGivesTheDefaultNaN)
{
    volatile quad zero = 0;
    const quad default_nan = zero / zero;
    EXPECT_EQ(quad_hex(power_mpfr(-2, 0.5Q)), quad_hex(default_nan));
    EXPECT_EQ(quad_hex(power(-2, 0.5Q)), quad_hex(default_nan));
}

TEST(Power, ExactCases)
{
    struct Case { quad x, y, want; };
    const Case cases[] = {
        {2, 3, 8},
        {4, 0.5Q, 2},
        {3, 2, 9},
        {10, 10, 1e10Q},
        {5, 20, 95367431640625.0Q},
        {3, 70, 2503155504993241601315571986085849.0Q},  // 111 bits
        {81, 0.25Q, 3},
        {81, -0.25Q, 1 / 3.0Q},
        {0.25Q, -2, 16},
        {2, 16383, two_to(16383)},
        {2, -16382, two_to(-16382)},
        {0x1p-8000Q, 2, two_to(-16000)},
        {9, 1.5Q, 27},
        {1.5Q, 4, 5.0625Q},
        {-3, 3, -27},
        {2, 0.5Q, quad_from_hex("3FFF6A09E667F3BCC908B2FB1366EA95")},  // sqrt 2, rounded
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quad_hex(power_mpfr(c.x, c.y)), quad_hex(c.want)) << quad_hex(c.x) << " " << quad_hex(c.y);
        EXPECT_EQ(quad_hex(power(c.x, c.y)), quad_hex(c.want)) << quad_hex(c.x) << " " << quad_hex(c.y);
    }
}

// Below 2^-16382 results keep fewer bits; halfway cases go to even, and at
// half the least subnormal that is zero.
TEST(Power, SubnormalResultsAndOverflow)
{
    const quad max = 0x1.ffffffffffffffffffffffffffffp16383Q;
    struct Case { quad x, y, want; };
    const Case cases[] = {
        {2, -16383, two_to(-16383)},
        {2, -16494, two_to(-16494)},
        {2, -16495, 0},                               // exactly half: ties to even
        {2, -16494.5Q, two_to(-16494)},               // 0.707 of the least subnormal
        {2, -16495.5Q, 0},                            // 0.354 of it
        {2, -16495 + 0x1p-98Q, two_to(-16494)},       // just above half
        {4, -8247, two_to(-16494)},
        {0x1.8p-8200Q, 2, 2.25Q * two_to(-16400)},    // exact, 96 bits
        {0.5Q, 16494, two_to(-16494)},
        {2, 16384, inf},
        {2, 16384 - 0x1p-99Q, quad_from_hex("7FFEFFFFFFFFFFFFFFFFFFFFFFFFD3A3")},
        {max, 1, max},
        {max, 1 + 0x1p-112Q, inf},
        {0.5Q, -16384, inf},
        {1 + 0x1p-112Q, 0x1p126Q, inf},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(quad_hex(power_mpfr(c.x, c.y)), quad_hex(c.want)) << quad_hex(c.x) << " " << quad_hex(c.y);
        EXPECT_EQ(quad_hex(power(c.x, c.y)), quad_hex(c.want)) << quad_hex(c.x) << " " << quad_hex(c.y);
    }
}

namespace {

// x^y from MPFR at 300 bits over MPFR's widest exponent range, rounded to
// binary128 here, in integers: the significand of the 300-bit value is cut at
// the binary128 quantum of its binade (or of the subnormals) and rounded to
// nearest, ties to even. Returns false when 300 bits do not decide the
// rounding. x must be finite and positive or a negative with integral y.
bool reference_power(quad x, quad y, bool negate, quad& out)
{
    const mpfr_exp_t saved_min = mpfr_get_emin(), saved_max = mpfr_get_emax();
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
    mpfr_t mx, my, r;
    mpfr_init2(mx, 113);
    mpfr_init2(my, 113);
    mpfr_init2(r, 300);
    mpfr_set_float128(mx, x, MPFR_RNDN);
    mpfr_set_float128(my, y, MPFR_RNDN);
    mpfr_abs(mx, mx, MPFR_RNDN);
    const int ternary = mpfr_pow(r, mx, my, MPFR_RNDN);
    mpfr_set_emin(saved_min);
    mpfr_set_emax(saved_max);

    if (mpfr_inf_p(r) || mpfr_zero_p(r)) {
        // Beyond even MPFR's widest range: far outside binary128's.
        out = mpfr_inf_p(r) ? inf : 0;
        if (negate) out = -out;
        mpfr_clears(mx, my, r, nullptr);
        return true;
    }
    mpz_t z, n, rem, half;
    mpz_inits(z, n, rem, half, nullptr);
    const long ez = mpfr_get_z_2exp(z, r);    // r = z 2^ez exactly
    const long e = mpfr_get_exp(r);           // r in [2^(e-1), 2^e)
    long q = std::max(e - 1 - 112, -16494L);  // the binary128 quantum
    bool decided = true;
    if (q <= ez) {
        mpz_mul_2exp(n, z, ez - q);
    } else {
        const long cut = q - ez;
        mpz_fdiv_q_2exp(n, z, cut);
        mpz_fdiv_r_2exp(rem, z, cut);
        mpz_setbit(half, cut - 1);
        // The exact value lies within one unit of the last of the 300 bits.
        mpz_sub(half, rem, half);
        if (ternary != 0 && mpz_cmpabs_ui(half, 1) <= 0) decided = false;
        const int side = mpz_sgn(half);
        if (side > 0 || (side == 0 && mpz_odd_p(n))) mpz_add_ui(n, n, 1);
    }
    u128 sig = 0;
    for (int k = 1; k >= 0; --k) sig = (sig << 64) | mpz_getlimbn(n, k);
    if (mpz_sizeinbase(n, 2) > 114) decided = false;  // cannot happen: kept as a guard
    mpz_clears(z, n, rem, half, nullptr);
    mpfr_clears(mx, my, r, nullptr);

    if (sig >> 113) {
        sig >>= 1;
        ++q;
    }
    u128 b;
    if (sig < (static_cast<u128>(1) << 112)) {
        b = sig;  // subnormal or zero: q is -16494
    } else {
        const long field = q + 112 + 16383;
        b = field >= 0x7fff ? static_cast<u128>(0x7fff) << 112
                            : (static_cast<u128>(field) << 112) | (sig - (static_cast<u128>(1) << 112));
    }
    if (negate) b |= static_cast<u128>(1) << 127;
    out = quad_from_bits(b);
    return decided;
}

struct Args { quad x, y; bool negate; };

// log2 of a positive finite quad to double precision, from its bits: the
// quad may lie far outside the range of a double.
double approx_log2(quad x)
{
    const u128 b = quad_bits(x);
    const int field = static_cast<int>(b >> 112) & 0x7fff;
    const u128 frac = b & ((static_cast<u128>(1) << 112) - 1);
    if (field == 0) return std::log2(static_cast<double>(frac)) - 16494;
    return field - 16383 + std::log2(1 + static_cast<double>(frac) * 0x1p-112);
}

// Arguments over the whole range, with weight at the edges: results near
// overflow and the subnormal thresholds, x near 1, negative bases with
// integral exponents, and the subnormal midpoints where rounding first to 113
// bits and then to the subnormal grid would round twice.
std::vector<Args> cross_check_arguments()
{
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> unit(0, 1);
    auto low_bits = [&](quad v) { return v * (1 + static_cast<quad>(static_cast<int64_t>(rng())) * 0x1p-115Q); };
    // y with y log2 x near t, perturbed below double precision.
    auto aim = [&](quad x, double t) { return low_bits(static_cast<quad>(t / approx_log2(x))); };
    auto random_positive = [&]() {
        u128 b = ((static_cast<u128>(rng()) << 64) | rng()) & ~(static_cast<u128>(1) << 127);
        if ((b >> 112) == 0x7fff) b ^= static_cast<u128>(1) << 126;
        return quad_from_bits(b);
    };
    std::vector<Args> out;
    for (int i = 0; i < 12000; ++i) {
        quad x = random_positive();
        if (x == 1 || !(x > 0)) continue;
        out.push_back({x, aim(x, -16700 + 33200 * unit(rng)), false});
    }
    const double edges[] = {16384, -16382, -16383, -16494, -16495, -16496};
    for (double t : edges)
        for (int i = 0; i < 2000; ++i) {
            quad x = static_cast<quad>(std::exp2(-60 + 120 * unit(rng)));
            if (x == 1) continue;
            out.push_back({low_bits(x), aim(x, t * (1 + (unit(rng) - 0.5) * 1e-9)), false});
        }
    for (int i = 0; i < 6000; ++i) {
        quad d = static_cast<quad>(unit(rng) + 0.5) * two_to(-1 - static_cast<int>(rng() % 112));
        quad x = (i & 1) ? 1 + d : 1 - d / 2;
        out.push_back({x, aim(x, -16600 + 33000 * unit(rng)), false});
    }
    for (int i = 0; i < 4000; ++i) {
        quad x = -low_bits(static_cast<quad>(std::exp2(-40 + 80 * unit(rng))));
        quad y = static_cast<quad>(static_cast<int64_t>(rng() % 4001) - 2000);
        out.push_back({x, y, static_cast<int64_t>(y) % 2 != 0});
    }
    // x^-2 = (2k + 1)/2 2^-16494 and x^2 = (2k + 1)/2 2^-16494: x the nearest
    // binary128 numbers to the roots, so that the 113-bit power is often the
    // subnormal midpoint itself while the exact one is not.
    {
        MPFR_DECL_INIT(root, 113);
        for (int k = 0; k < 1000; ++k) {
            const long odd = 2 * static_cast<long>(rng() % (1u << 20)) + 1;
            for (int sign = -1; sign <= 1; sign += 2) {
                mpfr_set_si(root, sign < 0 ? 2 : odd, MPFR_RNDN);
                mpfr_div_si(root, root, sign < 0 ? odd : 2, MPFR_RNDN);
                mpfr_sqrt(root, root, MPFR_RNDN);
                mpfr_mul_2si(root, root, sign < 0 ? 8247 : -8247, MPFR_RNDN);
                quad x = mpfr_get_float128(root, MPFR_RNDN);
                for (int step = -1; step <= 1; ++step)
                    out.push_back({quad_from_bits(quad_bits(x) + step), static_cast<quad>(2 * sign), false});
            }
        }
    }
    return out;
}

} // namespace

// power_mpfr (and power) against the 300-bit evaluation with its own
// rounding, on tens of thousands of arguments.
TEST(Power, AgreesWithA300BitEvaluation)
{
    const std::vector<Args> args = cross_check_arguments();
    int undecided = 0, failures = 0;
    for (const Args& a : args) {
        quad want;
        if (!reference_power(a.x, a.y, a.negate, want)) {
            ++undecided;
            continue;
        }
        const quad got = power_mpfr(a.x, a.y), fast = power(a.x, a.y);
        if (quad_hex(got) != quad_hex(want) || quad_hex(fast) != quad_hex(want)) {
            if (++failures <= 10)
                ADD_FAILURE() << "x " << quad_hex(a.x) << " y " << quad_hex(a.y) << ": want " << quad_hex(want)
                              << ", power_mpfr " << quad_hex(got) << ", power " << quad_hex(fast);
        }
    }
    EXPECT_EQ(failures, 0) << "of " << args.size();
    EXPECT_EQ(undecided, 0);
}
