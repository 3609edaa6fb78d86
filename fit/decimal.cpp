// Exact conversions between decimal text and quad reals, done with GMP big
// integers: every result is decided from the exact value, never from a
// floating-point approximation of it.
#include "fit/decimal.h"

#include <gmp.h>

#include <cstring>

namespace {

using u128 = unsigned __int128;

// Digits of the field that are converted: any more are folded into one sticky
// digit. Why this cannot change a result: a rounding boundary of binary128
// (a midpoint between neighbours, the midpoint between the largest finite value
// and 2^16384, or half the smallest subnormal) is odd x 2^j with the odd part
// below 2^114 and j >= -16495, so it has at most
// log10(2^114 x 5^16495) + 1 < 11565 significant digits. Let the field's value
// v have its leading digit at 10^p and let t be v cut after kept_digits digits,
// u = 10^(p - kept_digits + 1) the unit of the last kept digit. If v != t, then
// t < v < t + u, and the converted value t + u/10 lies in the same open
// interval. A boundary inside it would have its leading digit at 10^p and be a
// multiple of 10^(p - 11565 + 1), hence of u, which no number strictly between
// the multiples t and t + u is. So v and t + u/10 lie between the same two
// boundaries and round alike. The binary64 boundaries that the Integer
// conversion meets have far fewer digits.
constexpr int64_t kept_digits = 12000;

// Largest power of 5 that fits a limb: 5^27 < 2^63.
constexpr int small_pow5 = 27;

struct Big {
    mpz_t v;
    Big() { mpz_init2(v, 256); }
    ~Big() { mpz_clear(v); }
    Big(const Big&) = delete;
    Big& operator=(const Big&) = delete;
};

void set_pow5(mpz_t r, int64_t n)
{
    if (n <= small_pow5) {
        uint64_t p = 1;
        for (int64_t i = 0; i < n; ++i) p *= 5;
        mpz_set_ui(r, p);
    } else {
        mpz_ui_pow_ui(r, 5, static_cast<unsigned long>(n));
    }
}

void mul_pow5(mpz_t r, int64_t n)
{
    if (n <= small_pow5) {
        uint64_t p = 1;
        for (int64_t i = 0; i < n; ++i) p *= 5;
        mpz_mul_ui(r, r, p);
    } else {
        Big p;
        mpz_ui_pow_ui(p.v, 5, static_cast<unsigned long>(n));
        mpz_mul(r, r, p.v);
    }
}

u128 get_u128(const mpz_t z)
{
    return (static_cast<u128>(mpz_getlimbn(z, 1)) << 64) | mpz_getlimbn(z, 0);
}

void set_u128(mpz_t z, u128 x)
{
    mpz_set_ui(z, static_cast<uint64_t>(x >> 64));
    mpz_mul_2exp(z, z, 64);
    mpz_add_ui(z, z, static_cast<uint64_t>(x));
}

// First position at or after from where s holds something other than '0'.
size_t skip_zeros(std::string_view s, size_t from)
{
    const char* p = s.data() + from;
    const char* end = s.data() + s.size();
    uint64_t w;
    while (end - p >= 8) {
        std::memcpy(&w, p, 8);
        if (w != 0x3030303030303030u) break;
        p += 8;
    }
    while (p < end && *p == '0') ++p;
    return static_cast<size_t>(p - s.data());
}

// The field as D x 10^E with D from at most kept_digits + 1 significant
// digits (the last one maybe the sticky digit), D without trailing zeros.
// False when every digit is zero. D is left in sig; len is its digit count.
bool significand(const DecimalText& t, mpz_t sig, __int128* exp10, int64_t* len)
{
    const std::string_view w = t.whole, f = t.fraction;
    const size_t nw = w.size(), total = nw + f.size();
    size_t first = skip_zeros(w, 0);
    if (first == nw) {
        first = nw + skip_zeros(f, 0);
        if (first == total) return false;
    }
    const size_t n = total - first;
    const size_t keep = n < static_cast<size_t>(kept_digits) ? n : kept_digits;
    auto at = [&](size_t i) { return i < nw ? w[i] : f[i - nw]; };

    // Trailing zeros of the kept digits only scale the value.
    size_t last = first + keep;
    bool sticky = false;
    if (keep < n) {
        const size_t rest = first + keep;
        sticky = rest < nw ? (skip_zeros(w, rest) < nw || skip_zeros(f, 0) < f.size())
                           : skip_zeros(f, rest - nw) < f.size();
    }
    if (!sticky)
        while (at(last - 1) == '0') --last;
    const size_t used = last - first;
    *exp10 = static_cast<__int128>(t.exponent) - static_cast<__int128>(f.size()) +
             static_cast<__int128>(total - last) - (sticky ? 1 : 0);
    *len = static_cast<int64_t>(used) + (sticky ? 1 : 0);

    if (!sticky && used <= 38) {
        // Short fields: two limbs of at most 19 digits, no string copy.
        uint64_t hi = 0, lo = 0;
        const size_t split = used > 19 ? used - 19 : 0;
        for (size_t i = 0; i < split; ++i) hi = hi * 10 + static_cast<uint64_t>(at(first + i) - '0');
        for (size_t i = split; i < used; ++i) lo = lo * 10 + static_cast<uint64_t>(at(first + i) - '0');
        if (split) {
            mpz_set_ui(sig, hi);
            mpz_mul_ui(sig, sig, 10000000000000000000u);
            mpz_add_ui(sig, sig, lo);
        } else {
            mpz_set_ui(sig, lo);
        }
        return true;
    }
    std::string buf;
    buf.reserve(used + 1);
    for (size_t i = first; i < last; ++i) buf.push_back(at(i));
    if (sticky) buf.push_back('1');
    mpz_set_str(sig, buf.c_str(), 10);
    return true;
}

struct Rounded {
    u128 m;    // below 2^prec, or exactly 2^prec after a carry
    int64_t k; // value m x 2^k
};

// Rounds sig x 10^e10 (sig > 0) to prec significant bits, the unit in the last
// place being no smaller than 2^kmin: to nearest, a tie away from zero or to
// the even neighbour. Exact: one big-integer division and its remainder.
Rounded round_binary(const mpz_t sig, int64_t e10, int prec, int64_t kmin, bool ties_away)
{
    // sig x 10^e10 = num / den x 2^e10.
    Big num, den, tmp;
    if (e10 >= 0) {
        mpz_set(num.v, sig);
        mul_pow5(num.v, e10);
        mpz_set_ui(den.v, 1);
    } else {
        mpz_set(num.v, sig);
        set_pow5(den.v, -e10);
    }

    // floor(log2(num / den)) is bn - bd or one less.
    int64_t t = static_cast<int64_t>(mpz_sizeinbase(num.v, 2)) -
                static_cast<int64_t>(mpz_sizeinbase(den.v, 2));
    int c;
    if (t >= 0) {
        mpz_mul_2exp(tmp.v, den.v, static_cast<mp_bitcnt_t>(t));
        c = mpz_cmp(num.v, tmp.v);
    } else {
        mpz_mul_2exp(tmp.v, num.v, static_cast<mp_bitcnt_t>(-t));
        c = mpz_cmp(tmp.v, den.v);
    }
    if (c < 0) --t;
    t += e10;

    int64_t k = t - (prec - 1);
    if (k < kmin) k = kmin;
    const int64_t shift = e10 - k;
    if (shift >= 0)
        mpz_mul_2exp(num.v, num.v, static_cast<mp_bitcnt_t>(shift));
    else
        mpz_mul_2exp(den.v, den.v, static_cast<mp_bitcnt_t>(-shift));

    // q < 2^prec by the choice of k; the remainder against half the divisor
    // decides the rounding.
    mpz_tdiv_qr(tmp.v, num.v, num.v, den.v);
    Rounded r{get_u128(tmp.v), k};
    mpz_mul_2exp(num.v, num.v, 1);
    c = mpz_cmp(num.v, den.v);
    if (c > 0 || (c == 0 && (ties_away || (r.m & 1)))) ++r.m;
    return r;
}

constexpr int quad_prec = 113;
constexpr int64_t quad_kmin = -16494; // unit of the subnormals
constexpr u128 quad_inf_bits = static_cast<u128>(0x7FFF) << 112;

// |x| = m x 2^k; m is zero for zeros.
void decode(quad x, u128* m, int64_t* k)
{
    const u128 bits = quad_bits(x);
    const int ef = static_cast<int>((bits >> 112) & 0x7FFF);
    u128 frac = bits & ((static_cast<u128>(1) << 112) - 1);
    if (ef == 0) {
        *m = frac;
        *k = quad_kmin;
    } else {
        *m = frac | (static_cast<u128>(1) << 112);
        *k = ef - 16495;
    }
}

// 5^n and 10^n for n up to 27 and 19: the powers that fit a limb.
constexpr uint64_t limb_pow(uint64_t base, int n)
{
    uint64_t p = 1;
    while (n-- > 0) p *= base;
    return p;
}

int bit_length(u128 x)
{
    return x >> 64 ? 128 - __builtin_clzll(static_cast<uint64_t>(x >> 64))
                   : (x ? 64 - __builtin_clzll(static_cast<uint64_t>(x)) : 0);
}

// Ew.d digits for the usual magnitudes, in 192-bit integer arithmetic: d <= 19
// and |q - d| <= 27, about 1e-20 to 1e34 for d = 7. No approximation is made:
// T and the remainder test are those of the general path, computed on machine
// words. Returns false, leaving x to the general path, for anything else.
bool significant_fast(u128 m, int64_t k, int d, int64_t* q_io, uint64_t* digits_out)
{
    if (d > 19) return false;
    const uint64_t lo = limb_pow(10, d - 1), hi = limb_pow(10, d);
    int64_t q = *q_io;
    for (int tries = 0; tries < 3; ++tries) {
        const int64_t s = q - d;
        u128 T;
        int half; // sign of (2 x remainder - divisor)
        if (s >= 0) {
            // |x| / 10^s = m / (5^s x 2^sh); the divisor stays below 2^127.
            const int64_t sh = s - k;
            if (s > small_pow5 || sh < 0) return false;
            const u128 p5 = limb_pow(5, static_cast<int>(s));
            if (bit_length(p5) + sh > 126) return false;
            const u128 div = p5 << sh;
            T = m / div;
            const u128 rem2 = (m % div) << 1;
            half = rem2 > div ? 1 : rem2 == div ? 0 : -1;
        } else {
            // |x| x 10^-s = m x 5^-s / 2^r, m x 5^-s < 2^176 held as hi64:lo128.
            const int64_t r = s - k;
            if (-s > small_pow5 || r < 64 || r > 176) return false;
            const uint64_t p5 = limb_pow(5, static_cast<int>(-s));
            const u128 pl = static_cast<u128>(static_cast<uint64_t>(m)) * p5;
            const u128 ph = static_cast<u128>(static_cast<uint64_t>(m >> 64)) * p5;
            const u128 low = pl + (ph << 64);
            const uint64_t top = static_cast<uint64_t>(ph >> 64) + (low < pl);
            // T = P >> r with 64 <= r: below 2^128. The bits under r decide.
            u128 below_half, half_bit;
            if (r >= 128) {
                T = static_cast<u128>(top) >> (r - 128);
                const uint64_t top_rest = r == 128 ? 0 : top & ((uint64_t{1} << (r - 128)) - 1);
                half_bit = r == 128 ? low >> 127 : (top_rest >> (r - 129)) & 1;
                const u128 low_rest = r == 128 ? low & ~(static_cast<u128>(1) << 127) : low;
                below_half = low_rest | (r > 129 ? top_rest & ((uint64_t{1} << (r - 129)) - 1) : 0);
            } else {
                T = (static_cast<u128>(top) << (128 - r)) | (low >> r);
                half_bit = (low >> (r - 1)) & 1;
                below_half = low & ((static_cast<u128>(1) << (r - 1)) - 1);
            }
            half = !half_bit ? -1 : below_half ? 1 : 0;
        }
        if (T >= hi) {
            ++q;
            continue;
        }
        if (T < lo) {
            --q;
            continue;
        }
        uint64_t D = static_cast<uint64_t>(T);
        if (half > 0 || (half == 0 && (D & 1))) ++D;
        if (D == hi) {
            D = lo;
            ++q;
        }
        *q_io = q;
        *digits_out = D;
        return true;
    }
    return false;
}

} // namespace

bool decimal_to_quad(const DecimalText& text, quad* out)
{
    const u128 sign = static_cast<u128>(text.negative) << 127;
    Big sig;
    __int128 e10;
    int64_t len;
    if (!significand(text, sig.v, &e10, &len)) {
        *out = quad_from_bits(sign);
        return true;
    }
    // Leading digit at 10^p. The largest finite value is below 10^4933 and
    // half the smallest subnormal (3.2e-4966) above 10^-4966.
    const __int128 p = e10 + len - 1;
    if (p >= 4933) return false;
    if (p <= -4967) {
        *out = quad_from_bits(sign);
        return true;
    }
    const Rounded r = round_binary(sig.v, static_cast<int64_t>(e10), quad_prec, quad_kmin, true);
    // With the hidden bit counted in m the encoding is linear: a subnormal has
    // k = kmin and m < 2^112, and a carry to m = 2^113 moves into the exponent.
    const u128 bits = (static_cast<u128>(r.k - quad_kmin) << 112) + r.m;
    if (bits >= quad_inf_bits) return false;
    *out = quad_from_bits(bits | sign);
    return true;
}

bool decimal_to_int32(const DecimalText& text, bool plain, int32_t* out)
{
    const int64_t limit = text.negative ? 2147483648 : 2147483647;
    if (plain) {
        const std::string_view w = text.whole;
        const size_t first = skip_zeros(w, 0);
        if (w.size() - first > 10) return false;
        int64_t v = 0;
        for (size_t i = first; i < w.size(); ++i) v = v * 10 + (w[i] - '0');
        if (v > limit) return false;
        *out = static_cast<int32_t>(text.negative ? -v : v);
        return true;
    }
    Big sig;
    __int128 e10;
    int64_t len;
    if (!significand(text, sig.v, &e10, &len)) {
        *out = 0;
        return true;
    }
    // From 10^10 on (a binary64 value itself) the binary64 value is no int32,
    // and the binary64 overflow lies far beyond; below 0.1 it stays below 1.
    const __int128 p = e10 + len - 1;
    if (p >= 10) return false;
    if (p <= -2) {
        *out = 0;
        return true;
    }
    const Rounded r = round_binary(sig.v, static_cast<int64_t>(e10), 53, -1074, false);
    // m <= 2^53 and m x 2^k <= 10^10 < 2^34: the truncated value fits int64.
    int64_t v;
    if (r.k >= 0)
        v = static_cast<int64_t>(r.m) << r.k;
    else
        v = r.k <= -64 ? 0 : static_cast<int64_t>(r.m >> -r.k);
    if (v > limit) return false;
    *out = static_cast<int32_t>(text.negative ? -v : v);
    return true;
}

int quad_significant_digits(quad x, int d, char* digits)
{
    u128 m;
    int64_t k;
    decode(x, &m, &k);
    if (m == 0) {
        std::memset(digits, '0', static_cast<size_t>(d));
        return 0;
    }
    // 10^(q-1) <= |x| < 10^q. The estimate from the leading bit is q or q - 1;
    // the loop below settles it on the exact quotient.
    const int b = bit_length(m);
    int64_t q = static_cast<int64_t>(__builtin_floor(static_cast<double>(b - 1 + k) *
                                                     0.30102999566398119521)) + 1;
    uint64_t D;
    if (significant_fast(m, k, d, &q, &D)) {
        for (int i = d - 1; i >= 0; --i, D /= 10) digits[i] = static_cast<char>('0' + D % 10);
        return static_cast<int>(q);
    }
    Big num, den, rem, lo, hi;
    mpz_ui_pow_ui(hi.v, 10, static_cast<unsigned long>(d));
    mpz_ui_pow_ui(lo.v, 10, static_cast<unsigned long>(d - 1));
    for (;;) {
        // T = floor(|x| / 10^(q-d)), with |x| / 10^(q-d) = num / den.
        const int64_t s = q - d;
        set_u128(num.v, m);
        if (s >= 0) {
            set_pow5(den.v, s);
        } else {
            mul_pow5(num.v, -s);
            mpz_set_ui(den.v, 1);
        }
        const int64_t e = k - s;
        if (e >= 0)
            mpz_mul_2exp(num.v, num.v, static_cast<mp_bitcnt_t>(e));
        else
            mpz_mul_2exp(den.v, den.v, static_cast<mp_bitcnt_t>(-e));
        mpz_tdiv_qr(num.v, rem.v, num.v, den.v);
        if (mpz_cmp(num.v, hi.v) >= 0)
            ++q;
        else if (mpz_cmp(num.v, lo.v) < 0)
            --q;
        else
            break;
    }
    // Round T by its remainder, a tie to the even digit.
    mpz_mul_2exp(rem.v, rem.v, 1);
    const int c = mpz_cmp(rem.v, den.v);
    if (c > 0 || (c == 0 && mpz_odd_p(num.v))) mpz_add_ui(num.v, num.v, 1);
    if (mpz_cmp(num.v, hi.v) == 0) {
        mpz_set(num.v, lo.v);
        ++q;
    }
    char buf[64];
    mpz_get_str(buf, 10, num.v);
    std::memcpy(digits, buf, static_cast<size_t>(d));
    return static_cast<int>(q);
}

std::string quad_fixed_digits(quad x, int d)
{
    u128 m;
    int64_t k;
    decode(x, &m, &k);
    if (m == 0) return "0";
    Big num, q;
    set_u128(num.v, m);
    mpz_ui_pow_ui(q.v, 10, static_cast<unsigned long>(d));
    mpz_mul(num.v, num.v, q.v);
    if (k >= 0) {
        mpz_mul_2exp(q.v, num.v, static_cast<mp_bitcnt_t>(k));
    } else {
        // round(num / 2^-k), ties to even: the half bit and the bits below it.
        const mp_bitcnt_t sh = static_cast<mp_bitcnt_t>(-k);
        mpz_fdiv_q_2exp(q.v, num.v, sh);
        if (mpz_tstbit(num.v, sh - 1) && (mpz_scan1(num.v, 0) < sh - 1 || mpz_odd_p(q.v)))
            mpz_add_ui(q.v, q.v, 1);
    }
    std::string s(mpz_sizeinbase(q.v, 10) + 1, '\0');
    mpz_get_str(s.data(), 10, q.v);
    s.resize(std::strlen(s.c_str()));
    return s;
}
