#include <gtest/gtest.h>
#include <gmp.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "fit/decimal.h"
#include "support/gmp_values.h"
#include "support/quad_hex.h"

namespace {

using u128 = unsigned __int128;

// A number field held with its own storage: sign, whole digits, fraction
// digits and exponent, as the record reader hands them over.
struct Field {
    bool negative = false;
    std::string whole, fraction;
    int64_t exponent = 0;
    DecimalText text() const { return {negative, whole, fraction, exponent}; }
};

// "-12.5e-3" -> the field; no validation, the tests write well-formed numbers.
Field field(std::string_view s)
{
    Field f;
    size_t i = 0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) f.negative = s[i++] == '-';
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') f.whole.push_back(s[i++]);
    if (i < s.size() && s[i] == '.')
        for (++i; i < s.size() && s[i] >= '0' && s[i] <= '9';) f.fraction.push_back(s[i++]);
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) f.exponent = std::stoll(std::string(s.substr(i + 1)));
    return f;
}

// The hex digits of the quad real read from s, or "overflow".
std::string read_hex(const Field& f)
{
    quad q;
    return decimal_to_quad(f.text(), &q) ? quad_hex(q) : "overflow";
}

std::string significant(quad x, int d, int* q)
{
    char buf[64];
    *q = quad_significant_digits(x, d, buf);
    return std::string(buf, static_cast<size_t>(d));
}

using gmp::Z;
using gmp::set_u128;

std::string to_string(const mpz_t z)
{
    std::string s(mpz_sizeinbase(z, 10) + 2, '\0');
    mpz_get_str(s.data(), 10, z);
    s.resize(std::strlen(s.c_str()));
    return s;
}

// An exact non-negative rational num / den of the independent checks. It is
// never reduced: the checks only compare and divide, so cross products are
// all they need, and they avoid the gcd of numbers of 16000 bits.
struct Ratio {
    Z num, den;
    Ratio() { mpz_set_ui(den.v, 1); }
    void scale2(int64_t e) { mpz_mul_2exp(e >= 0 ? num.v : den.v, e >= 0 ? num.v : den.v, e >= 0 ? e : -e); }
    void scale10(int64_t e)
    {
        Z p;
        mpz_ui_pow_ui(p.v, 10, static_cast<unsigned long>(e >= 0 ? e : -e));
        mpz_mul(e >= 0 ? num.v : den.v, e >= 0 ? num.v : den.v, p.v);
    }
};

int compare(const Ratio& a, const Ratio& b)
{
    Z l, r;
    mpz_mul(l.v, a.num.v, b.den.v);
    mpz_mul(r.v, b.num.v, a.den.v);
    return mpz_cmp(l.v, r.v);
}

// (a + b) / 2 for a and b whose denominators are powers of two, as all
// quad magnitudes are: shifts only, no product of two large numbers.
void midpoint(const Ratio& a, const Ratio& b, Ratio* m)
{
    const mp_bitcnt_t ta = mpz_scan1(a.den.v, 0), tb = mpz_scan1(b.den.v, 0);
    const mp_bitcnt_t t = ta > tb ? ta : tb;
    Z x;
    mpz_mul_2exp(m->num.v, a.num.v, t - ta);
    mpz_mul_2exp(x.v, b.num.v, t - tb);
    mpz_add(m->num.v, m->num.v, x.v);
    mpz_set_ui(m->den.v, 1);
    mpz_mul_2exp(m->den.v, m->den.v, t + 1);
}

// |x| exactly from the bit fields of x; the infinity's bits give 2^16384, the
// next value of an unbounded exponent range.
void magnitude(u128 bits, Ratio* r)
{
    const u128 b = bits & ~(static_cast<u128>(1) << 127);
    const int64_t ef = static_cast<int64_t>(b >> 112);
    const u128 frac = b & ((static_cast<u128>(1) << 112) - 1);
    set_u128(r->num.v, ef == 0 ? frac : frac | (static_cast<u128>(1) << 112));
    mpz_set_ui(r->den.v, 1);
    r->scale2((ef == 0 ? 1 : ef) - 16383 - 112);
}

// The exact magnitude of a field.
void field_value(const Field& f, Ratio* r)
{
    std::string digits = f.whole + f.fraction;
    if (digits.empty()) digits = "0";
    mpz_set_str(r->num.v, digits.c_str(), 10);
    mpz_set_ui(r->den.v, 1);
    r->scale10(f.exponent - static_cast<int64_t>(f.fraction.size()));
}

// w rounded to an integer, ties to even.
void round_even(const Ratio& w, mpz_t out)
{
    Z rem;
    mpz_fdiv_qr(out, rem.v, w.num.v, w.den.v);
    mpz_mul_2exp(rem.v, rem.v, 1);
    const int c = mpz_cmp(rem.v, w.den.v);
    if (c > 0 || (c == 0 && mpz_odd_p(out))) mpz_add_ui(out, out, 1);
}

// Ew.d digits of |x| found the plain way: p = 10^(q-1) <= |x| < 10^q by
// comparisons with a power of ten moved one step at a time, then the rounded
// quotient |x| x 10^(d-1) / p and its carry.
std::string expected_significant(quad x, int d, int* q_out)
{
    Ratio v;
    magnitude(quad_bits(x), &v);
    const int64_t b = static_cast<int64_t>(mpz_sizeinbase(v.num.v, 2)) -
                      static_cast<int64_t>(mpz_sizeinbase(v.den.v, 2));
    int64_t q = static_cast<int64_t>(std::floor(static_cast<double>(b) * 0.30103));
    Ratio p;
    mpz_set_ui(p.num.v, 1);
    p.scale10(q - 1);
    auto times10 = [&p](bool up) {
        mpz_t& grow = up ? p.num.v : p.den.v;
        mpz_t& shrink = up ? p.den.v : p.num.v;
        if (mpz_divisible_ui_p(shrink, 10) && mpz_cmp_ui(shrink, 1) != 0)
            mpz_divexact_ui(shrink, shrink, 10);
        else
            mpz_mul_ui(grow, grow, 10);
    };
    while (compare(v, p) < 0) {
        times10(false);
        --q;
    }
    for (;;) {
        times10(true);
        if (compare(v, p) < 0) break;
        ++q;
    }
    times10(false);
    Ratio w;
    mpz_mul(w.num.v, v.num.v, p.den.v);
    mpz_mul(w.den.v, v.den.v, p.num.v);
    w.scale10(d - 1);
    Z D, top;
    round_even(w, D.v);
    mpz_ui_pow_ui(top.v, 10, static_cast<unsigned long>(d));
    if (mpz_cmp(D.v, top.v) == 0) {
        mpz_divexact_ui(D.v, D.v, 10);
        ++q;
    }
    *q_out = static_cast<int>(q);
    return to_string(D.v);
}

std::string expected_fixed(quad x, int d)
{
    Ratio v;
    magnitude(quad_bits(x), &v);
    v.scale10(d);
    Z D;
    round_even(v, D.v);
    return to_string(D.v);
}

// Decimal digits of mag x 2^e exactly, as a field.
Field exact_field(const mpz_t mag, int64_t e, bool negative)
{
    Field f;
    f.negative = negative;
    Z n;
    mpz_set(n.v, mag);
    if (e >= 0) {
        mpz_mul_2exp(n.v, n.v, static_cast<mp_bitcnt_t>(e));
    } else {
        // mag / 2^-e = mag x 5^-e / 10^-e.
        Z p;
        mpz_ui_pow_ui(p.v, 5, static_cast<unsigned long>(-e));
        mpz_mul(n.v, n.v, p.v);
        f.exponent = e;
    }
    f.whole = to_string(n.v);
    return f;
}

const quad max_finite = quad_from_hex("7FFEFFFFFFFFFFFFFFFFFFFFFFFFFFFF");
const quad min_subnormal = quad_from_hex("00000000000000000000000000000001");

} // namespace

TEST(DecimalToQuad, Examples)
{
    struct Case { const char* text; const char* hex; };
    const Case cases[] = {
        {"0.1", "3FFB999999999999999999999999999A"},
        {".1", "3FFB999999999999999999999999999A"},
        {"1e-1", "3FFB999999999999999999999999999A"},
        {"00000.00100e2", "3FFB999999999999999999999999999A"},
        {"2.5", "40004000000000000000000000000000"},
        {"1500", "40097700000000000000000000000000"},
        {"1.5e3", "40097700000000000000000000000000"},
        {"-3", "C0008000000000000000000000000000"},
        // 2^113 + 1 lies halfway between 2^113 and 2^113 + 2: the larger wins.
        {"10384593717069655257060992658440193", "40700000000000000000000000000001"},
        {"-10384593717069655257060992658440193", "C0700000000000000000000000000001"},
        // 2^113 + 3 lies halfway too; to even would go down, away goes up.
        {"10384593717069655257060992658440195", "40700000000000000000000000000002"},
        {"0", "00000000000000000000000000000000"},
        {"-0", "80000000000000000000000000000000"},
        {"-000.000e7", "80000000000000000000000000000000"},
        {"1e-5000", "00000000000000000000000000000000"},
        {"-1e-5000", "80000000000000000000000000000000"},
        {"1e-1000000000000000", "00000000000000000000000000000000"},
        {"1.2e4932", "overflow"},
        {"1e5000", "overflow"},
        {"-1e5000", "overflow"},
        {"1e1000000000000000", "overflow"},
        // The largest finite value and the halfway point above it, which a tie
        // away from zero takes beyond.
        {"1.18973149535723176508575932662800701e4932", "7FFEFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"1.189731495357231765085759326628007016196469052641694045529698884212163579755312392324974012848462073525902033564749126859755265433573804462672698751945261490853461958725021262845865799405404e4932",
         "7FFEFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"1.18973149535723176508575932662800707e4932", "7FFEFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        {"1.18973149535723176508575932662800708e4932", "overflow"},
        // The smallest normal value 2^-16382.
        {"3.36210314311209350626267781732175260e-4932", "00010000000000000000000000000000"},
        // The smallest subnormal 2^-16494 = 6.475...e-4966, and values around it.
        {"6.475175119438025110924438958227646552e-4966", "00000000000000000000000000000001"},
        {"6e-4966", "00000000000000000000000000000001"},
        {"3.3e-4966", "00000000000000000000000000000001"},
        {"3.2e-4966", "00000000000000000000000000000000"},
        {"1.2950350238876050221848877916455293e-4965", "00000000000000000000000000000002"},
    };
    for (const Case& c : cases) EXPECT_EQ(read_hex(field(c.text)), c.hex) << c.text;
}

// Digit strings that a short cut would get wrong: the exact decimal forms of
// the boundaries around the smallest subnormal and the smallest normal value,
// more than 11000 digits long, and the same with the last digit one lower.
TEST(DecimalToQuad, LongBoundariesDecideOnTheirLastDigit)
{
    struct Case { u128 odd; int64_t e; const char* at; const char* below; };
    const Case cases[] = {
        // Half the smallest subnormal: a tie, away from zero.
        {1, -16495, "00000000000000000000000000000001", "00000000000000000000000000000000"},
        // Between 2^-16382 and its successor, 11564 digits.
        {(static_cast<u128>(1) << 113) + 1, -16495, "00010000000000000000000000000001",
         "00010000000000000000000000000000"},
        // Between the largest subnormal and 2^-16382.
        {(static_cast<u128>(1) << 113) - 1, -16495, "00010000000000000000000000000000",
         "0000FFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
        // Between the largest finite value and 2^16384: the read overflows.
        {(static_cast<u128>(1) << 114) - 1, 16270, "overflow", "7FFEFFFFFFFFFFFFFFFFFFFFFFFFFFFF"},
    };
    for (const Case& c : cases) {
        Z odd;
        set_u128(odd.v, c.odd);
        Field f = exact_field(odd.v, c.e, false);
        EXPECT_EQ(read_hex(f), c.at) << f.whole.size() << " digits";
        // One unit less in the last digit: never 0 since the odd part ends in 5
        // or the number is an integer ending in a non-zero digit.
        ASSERT_NE(f.whole.back(), '0');
        --f.whole.back();
        EXPECT_EQ(read_hex(f), c.below) << f.whole.size() << " digits";
    }
}

// A million digits: leading zeros, the digits that decide, and a tail that is
// cut to one sticky digit.
TEST(DecimalToQuad, VeryLongFields)
{
    // 1 + 2^-113, halfway between 1 and its successor: its exact digits, then
    // the tail.
    Z odd;
    set_u128(odd.v, (static_cast<u128>(1) << 113) + 1);
    const Field mid = exact_field(odd.v, -113, false);
    const std::string up = "3FFF0000000000000000000000000001", down = "3FFF0000000000000000000000000000";
    const std::string tail(1000000, '0');
    struct Case { std::string whole; std::string fraction; int64_t exponent; std::string hex; };
    const std::string digits = mid.whole;  // 1 followed by the 113 fraction digits
    std::string minus = digits;
    --minus.back();
    const Case cases[] = {
        // the tie itself, padded with a million zeros: away from zero
        {digits.substr(0, 1), digits.substr(1) + tail, 0, up},
        // a million zeros of whole before the digits
        {tail + digits, "", -113, up},
        // just below the tie, the difference a million digits down
        {minus.substr(0, 1), minus.substr(1) + std::string(1000000, '9'), 0, down},
        // just above: a single 1 a million digits down
        {digits.substr(0, 1), digits.substr(1) + tail + "1", 0, up},
        // leading fraction zeros count as no digits
        {"", std::string(1000000, '0') + digits, 1000000 + 1, up},
        // a million digits of 9 after 0.
        {"0", std::string(1000000, '9'), 0, "3FFF0000000000000000000000000000"},
        {"1" + tail, "", -1000000, "3FFF0000000000000000000000000000"},
    };
    for (const Case& c : cases) {
        Field f;
        f.whole = c.whole;
        f.fraction = c.fraction;
        f.exponent = c.exponent;
        EXPECT_EQ(read_hex(f), c.hex) << c.whole.size() << " + " << c.fraction.size() << " digits";
    }
}

TEST(DecimalToInt32, Examples)
{
    struct Case { const char* text; bool ok; int32_t want; };
    const Case cases[] = {
        {"3", true, 3},
        {"+3", true, 3},
        {"3.9", true, 3},
        {"-3.9", true, -3},
        {"2.7", true, 2},
        {"-2.7", true, -2},
        {"2.9", true, 2},
        {"1e3", true, 1000},
        {"2e1", true, 20},
        {"0", true, 0},
        {"-0", true, 0},
        {"-0.5", true, 0},
        {"0.0e999999999", true, 0},
        {"2147483647", true, 2147483647},
        {"00000000000000000000002147483647", true, 2147483647},
        {"2147483648", false, 0},
        {"-2147483648", true, INT32_MIN},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"2147483647.9", true, 2147483647},
        // the binary64 value of these is 2^31 or one more: no longer an int32
        {"2147483647.9999999", false, 0},
        {"-2147483648.9999999", false, 0},
        {"-2147483648.9", true, INT32_MIN},
        {"2.147483648e9", false, 0},
        // binary64 rounding before truncation: 1 - 2^-54 is a tie that goes to
        // the even value 1, just below it stays below 1.
        {"0.99999999999999999", true, 1},
        {"0.999999999999999944488848768742172978818416595458984375", true, 1},
        {"0.999999999999999944488848768742172978818416595458984374", true, 0},
        {"2.99999999999999999", true, 3},
        {"1e400", false, 0},
        {"-1e400", false, 0},
        {"1e-400", true, 0},
        {"1.5e1000000000000000", false, 0},
    };
    for (const Case& c : cases) {
        const Field f = field(c.text);
        const bool plain = std::strpbrk(c.text, ".eE") == nullptr;
        int32_t got = 12345;
        EXPECT_EQ(decimal_to_int32(f.text(), plain, &got), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(got, c.want) << c.text;
        }
    }
}

TEST(SignificantDigits, Examples)
{
    struct Case { quad x; int d; const char* digits; int q; };
    const Case cases[] = {
        {1.5Q, 6, "150000", 1},
        {1.5Q, 7, "1500000", 1},
        {-0.000123Q, 7, "1230000", -3},
        {12.345678Q, 6, "123457", 2},
        {0.001953125Q, 6, "195312", -2},  // 2^-9, halfway: to even
        {1234575, 6, "123458", 7},         // halfway: to even
        {12345645, 7, "1234564", 8},       // halfway: to even
        {9.9999996Q, 6, "100000", 2},      // carry into the exponent
        {1e99Q, 6, "100000", 100},
        {-1e100Q, 6, "100000", 101},
        {1e-100Q, 6, "100000", -99},
        {1e999Q, 6, "100000", 1000},
        {-1e1000Q, 7, "1000000", 1001},
        {1, 1, "1", 1},
        {9.5Q, 1, "1", 2},
        {8.5Q, 1, "8", 1},
        {max_finite, 7, "1189731", 4933},
        {min_subnormal, 7, "6475175", -4965},
        {min_subnormal, 40, "6475175119438025110924438958227646552500", -4965},
        {0.1Q, 40, "1000000000000000000000000000000000048148", 0},
        {0.1Q, 36, "100000000000000000000000000000000005", 0},
    };
    for (const Case& c : cases) {
        int q;
        EXPECT_EQ(significant(c.x, c.d, &q), c.digits) << quad_hex(c.x) << " d=" << c.d;
        EXPECT_EQ(q, c.q) << quad_hex(c.x) << " d=" << c.d;
    }
}

TEST(FixedDigits, Examples)
{
    struct Case { quad x; int d; const char* digits; };
    const Case cases[] = {
        {0.987654321Q, 5, "98765"},
        {-0.25Q, 5, "25000"},
        {1, 5, "100000"},
        {12.345678Q, 5, "1234568"},
        {1234.5678Q, 5, "123456780"},
        {-999.99999Q, 5, "99999999"},
        {0.015625Q, 5, "1562"},  // halfway: to even
        {0.046875Q, 5, "4688"},  // halfway: to even
        {0.99999999Q, 5, "100000"},
        {-0.000001Q, 5, "0"},
        {-0.0000051Q, 5, "1"},
        {0.000005Q, 5, "0"},     // the binary value lies just below the decimal one
        {0, 5, "0"},
        {-0.0Q, 5, "0"},
        {min_subnormal, 5, "0"},
        {2.5Q, 0, "2"},
        {3.5Q, 0, "4"},
        {1e50Q, 5, "10000000000000000000000000000000000788129934789836800000"},
    };
    for (const Case& c : cases) EXPECT_EQ(quad_fixed_digits(c.x, c.d), c.digits) << quad_hex(c.x);
    EXPECT_EQ(quad_fixed_digits(max_finite, 5).size(), 4933u + 5u);
}

// Randomized cross-checks against the exact rationals above, with a fixed seed
// so that a failure repeats. The case counts are in the test names.
namespace {

constexpr u128 sign_bit = static_cast<u128>(1) << 127;
constexpr u128 inf_bits = static_cast<u128>(0x7FFF) << 112;

std::string describe(const Field& f)
{
    auto cut = [](const std::string& s) {
        return s.size() <= 60 ? s : s.substr(0, 50) + "...(" + std::to_string(s.size()) + " digits)";
    };
    return (f.negative ? "-" : "") + cut(f.whole) + "." + cut(f.fraction) + "e" + std::to_string(f.exponent);
}

// decimal_to_quad gave the quad real nearest to the field, a tie going to the
// larger magnitude, with the field's sign; or false exactly when that value
// lies beyond the largest finite one.
::testing::AssertionResult reads_nearest(const Field& f)
{
    quad r;
    const bool ok = decimal_to_quad(f.text(), &r);
    Ratio v;
    field_value(f, &v);
    if (!ok) {
        Ratio top, beyond, threshold;
        magnitude(quad_bits(max_finite), &top);
        magnitude(inf_bits, &beyond);
        midpoint(top, beyond, &threshold);
        if (compare(v, threshold) >= 0) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << describe(f) << ": overflow reported";
    }
    const u128 bits = quad_bits(r);
    if (((bits & sign_bit) != 0) != f.negative)
        return ::testing::AssertionFailure() << describe(f) << ": sign of " << quad_hex(r);
    const u128 mag = bits & ~sign_bit;
    if (mag >= inf_bits) return ::testing::AssertionFailure() << describe(f) << ": " << quad_hex(r);
    Ratio here, next, upper;
    magnitude(mag, &here);
    magnitude(mag + 1, &next);
    midpoint(here, next, &upper);
    if (compare(v, upper) >= 0)
        return ::testing::AssertionFailure() << describe(f) << ": " << quad_hex(r) << " too small";
    if (mag > 0) {
        Ratio prev, lower;
        magnitude(mag - 1, &prev);
        midpoint(prev, here, &lower);
        if (compare(v, lower) < 0)
            return ::testing::AssertionFailure() << describe(f) << ": " << quad_hex(r) << " too large";
    }
    return ::testing::AssertionSuccess();
}

// Significant digits 1..40 as a field of value digits x 10^exp10, the digits
// spread over whole and fraction at a random point, with a few leading zeros.
Field random_field(std::mt19937_64& rng, int ndigits, int64_t exp10)
{
    const int style = static_cast<int>(rng() % 4);
    std::string digits(1, static_cast<char>('1' + rng() % 9));
    for (int i = 1; i < ndigits; ++i) {
        char c = static_cast<char>('0' + rng() % 10);
        if (style == 2 && rng() % 8) c = '9';
        if (style == 3 && rng() % 8) c = '0';
        digits.push_back(c);
    }
    digits.insert(0, rng() % 3, '0');
    const size_t split = rng() % (digits.size() + 1);
    Field f;
    f.negative = rng() & 1;
    f.whole = digits.substr(0, split);
    f.fraction = digits.substr(split);
    f.exponent = exp10 + static_cast<int64_t>(f.fraction.size());
    return f;
}

int64_t uniform(std::mt19937_64& rng, int64_t lo, int64_t hi)
{
    return lo + static_cast<int64_t>(rng() % static_cast<uint64_t>(hi - lo + 1));
}

// Finite non-negative bit patterns: near 1, over the whole range, subnormal,
// and at the ends of the range.
u128 random_magnitude(std::mt19937_64& rng)
{
    const u128 frac = ((static_cast<u128>(rng()) << 64) | rng()) & ((static_cast<u128>(1) << 112) - 1);
    int64_t ef;
    switch (rng() % 10) {
    case 0: case 1: case 2: case 3: ef = uniform(rng, 16383 - 150, 16383 + 150); break;
    case 4: case 5: case 6: ef = uniform(rng, 0, 32766); break;
    case 7: ef = 0; break;
    case 8: ef = uniform(rng, 0, 2); break;
    default: ef = uniform(rng, 32764, 32766); break;
    }
    return (static_cast<u128>(ef) << 112) | frac;
}

} // namespace

TEST(DecimalToQuad, Random200000FieldsReadNearest)
{
    std::mt19937_64 rng(20261221);
    for (int i = 0; i < 200000; ++i) {
        const int n = static_cast<int>(uniform(rng, 1, 40));
        int64_t p;  // position of the leading digit
        switch (rng() % 20) {
        case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9:
            p = uniform(rng, -40, 40); break;
        case 10: case 11: case 12: case 13: case 14: case 15: case 16:
            p = uniform(rng, -4970, 4935); break;
        case 17: case 18: p = uniform(rng, 4928, 4934); break;
        default: p = uniform(rng, -4970, -4928); break;
        }
        ASSERT_TRUE(reads_nearest(random_field(rng, n, p - n + 1))) << "case " << i;
    }
}

// The exact midpoint between a random quad real and its successor, one unit
// below it in its last digit, a trace above it, and cut to 36 or 40 digits.
void check_around_midpoint(std::mt19937_64& rng, u128 mag)
{
    const bool negative = rng() & 1;
    Ratio here, next, mid;
    magnitude(mag, &here);
    magnitude(mag + 1, &next);
    midpoint(here, next, &mid);
    // mid = num / 2^t
    const int64_t t = static_cast<int64_t>(mpz_scan1(mid.den.v, 0));
    const Field exact = exact_field(mid.num.v, -t, negative);
    const u128 sign = negative ? sign_bit : 0;
    const std::string below = quad_hex(quad_from_bits(mag | sign));
    const std::string above = mag + 1 == inf_bits ? "overflow" : quad_hex(quad_from_bits((mag + 1) | sign));

    EXPECT_EQ(read_hex(exact), above) << describe(exact);

    // The digits end in 5 (or are those of an even integer), so the unit of
    // the last digit is taken off with a borrow at most through zeros.
    Field less = exact;
    size_t i = less.whole.size() - 1;
    for (; less.whole[i] == '0'; --i) less.whole[i] = '9';
    --less.whole[i];
    EXPECT_EQ(read_hex(less), below) << describe(less);

    Field more = exact;
    more.fraction = std::string(rng() % 5, '0') + "1";
    EXPECT_EQ(read_hex(more), above) << describe(more);

    Field cut = exact;
    const size_t keep = rng() & 1 ? 36 : 40;
    if (cut.whole.size() > keep) {
        cut.exponent += static_cast<int64_t>(cut.whole.size() - keep);
        cut.whole.resize(keep);
    }
    EXPECT_TRUE(reads_nearest(cut));
}

// Midpoints of 113 + 1 bits near 1, at most a few hundred digits: 4 fields
// for each of 30000.
TEST(DecimalToQuad, Random120000FieldsAroundMidpointsNearOne)
{
    std::mt19937_64 rng(4933);
    for (int i = 0; i < 30000; ++i) {
        const u128 frac = ((static_cast<u128>(rng()) << 64) | rng()) & ((static_cast<u128>(1) << 112) - 1);
        check_around_midpoint(rng, (static_cast<u128>(uniform(rng, 16383 - 150, 16383 + 150)) << 112) | frac);
        if (HasFailure()) return;
    }
}

// Midpoints anywhere, subnormals and the ends of the range included, up to
// 11564 digits: 4 fields for each of 2000.
TEST(DecimalToQuad, Random8000FieldsAroundMidpointsOverTheRange)
{
    std::mt19937_64 rng(16383);
    for (int i = 0; i < 2000; ++i) {
        check_around_midpoint(rng, random_magnitude(rng));
        if (HasFailure()) return;
    }
}

TEST(DecimalToInt32, Random60000FieldsMatchBinary64Truncation)
{
    std::mt19937_64 rng(2147483647);
    for (int i = 0; i < 60000; ++i) {
        std::string s = rng() & 1 ? "-" : "";
        // An integer part of 0 to 34 bits, then one of: nothing (plain), a
        // run of nines, random decimals, or an exponent.
        const uint64_t ip = rng() >> (30 + rng() % 34);
        s += std::to_string(ip);
        switch (rng() % 4) {
        case 0: break;
        case 1: s += "." + std::string(uniform(rng, 0, 25), '9'); break;
        case 2: {
            s += ".";
            for (int k = static_cast<int>(uniform(rng, 0, 25)); k > 0; --k) s.push_back(static_cast<char>('0' + rng() % 10));
            break;
        }
        default: s += "e" + std::to_string(uniform(rng, -25, 12)); break;
        }
        const bool plain = s.find_first_of(".e") == std::string::npos;
        bool ok;
        int64_t want = 0;
        if (plain) {
            Z n;
            mpz_set_str(n.v, s.c_str(), 10);
            ok = mpz_cmp_si(n.v, INT32_MIN) >= 0 && mpz_cmp_si(n.v, INT32_MAX) <= 0;
            if (ok) want = mpz_get_si(n.v);
        } else {
            // glibc's strtod is correctly rounded, ties to even.
            const double v = std::strtod(s.c_str(), nullptr);
            ok = std::isfinite(v) && std::trunc(v) >= INT32_MIN && std::trunc(v) <= INT32_MAX;
            if (ok) want = static_cast<int64_t>(std::trunc(v));
        }
        const Field f = field(s);
        int32_t got = 0;
        ASSERT_EQ(decimal_to_int32(f.text(), plain, &got), ok) << s;
        if (ok) {
            ASSERT_EQ(got, want) << s;
        }
    }
}

TEST(SignificantDigits, Random150000ValuesMatchExactRounding)
{
    std::mt19937_64 rng(15);
    for (int i = 0; i < 150000; ++i) {
        const u128 mag = random_magnitude(rng);
        if (mag == 0) continue;
        const quad x = quad_from_bits(mag | (rng() & 1 ? sign_bit : 0));
        const int d = rng() & 1 ? static_cast<int>(6 + rng() % 2) : static_cast<int>(uniform(rng, 1, 40));
        int q, want_q;
        const std::string want = expected_significant(x, d, &want_q);
        ASSERT_EQ(significant(x, d, &q), want) << quad_hex(x) << " d=" << d;
        ASSERT_EQ(q, want_q) << quad_hex(x) << " d=" << d;
    }
}

// Exact ties: u x 2^e with e < 0 has the digits of u x 5^-e, the last one a 5,
// so rounding to one digit less is halfway; and odd multiples of 5 times a
// power of ten. 40000 values.
TEST(SignificantDigits, Random40000HalfwayValuesGoToEven)
{
    std::mt19937_64 rng(5);
    int ties = 0;
    while (ties < 40000) {
        Z n;
        quad x;
        if (rng() & 1) {
            const uint64_t u = (rng() >> uniform(rng, 4, 63)) | 1;
            const int64_t e = uniform(rng, -30, -1);
            x = static_cast<quad>(u);
            for (int64_t k = 0; k < -e; ++k) x /= 2;
            mpz_ui_pow_ui(n.v, 5, static_cast<unsigned long>(-e));
            mpz_mul_ui(n.v, n.v, u);
        } else {
            const uint64_t u = (rng() >> uniform(rng, 10, 63)) / 10 * 10 + 5;
            x = static_cast<quad>(u);
            for (int64_t k = uniform(rng, 0, 6); k > 0; --k) x *= 10;
            mpz_set_ui(n.v, u);
        }
        const int d = static_cast<int>(to_string(n.v).size()) - 1;
        if (d < 1 || d > 40) continue;
        ++ties;
        int q, want_q;
        const std::string want = expected_significant(x, d, &want_q);
        ASSERT_EQ(significant(x, d, &q), want) << quad_hex(x) << " d=" << d;
        ASSERT_EQ(q, want_q) << quad_hex(x) << " d=" << d;
    }
}

TEST(FixedDigits, Random100000ValuesMatchExactRounding)
{
    std::mt19937_64 rng(10);
    for (int i = 0; i < 100000; ++i) {
        u128 mag;
        if (rng() % 4) {
            const u128 frac = ((static_cast<u128>(rng()) << 64) | rng()) & ((static_cast<u128>(1) << 112) - 1);
            mag = (static_cast<u128>(uniform(rng, 16383 - 40, 16383 + 60)) << 112) | frac;
        } else {
            mag = random_magnitude(rng);
        }
        const quad x = quad_from_bits(mag | (rng() & 1 ? sign_bit : 0));
        const int d = rng() & 1 ? 5 : static_cast<int>(uniform(rng, 0, 12));
        ASSERT_EQ(quad_fixed_digits(x, d), expected_fixed(x, d)) << quad_hex(x) << " d=" << d;
    }
}

// u x 2^-(d+1) with u odd: x x 10^d = u x 5^d / 2 is halfway. 20000 values.
TEST(FixedDigits, Random20000HalfwayValuesGoToEven)
{
    std::mt19937_64 rng(2);
    for (int i = 0; i < 20000; ++i) {
        const int d = rng() & 1 ? 5 : static_cast<int>(uniform(rng, 0, 12));
        const u128 u = (((static_cast<u128>(rng()) << 64) | rng()) >> uniform(rng, 15, 127)) | 1;
        quad x = static_cast<quad>(u);
        for (int k = 0; k <= d; ++k) x /= 2;
        ASSERT_EQ(quad_fixed_digits(x, d), expected_fixed(x, d)) << quad_hex(x) << " d=" << d;
    }
}
