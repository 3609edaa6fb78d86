// The fast power against power_mpfr, bit for bit, on a fixed-seed sample
// over the whole range of the fast path and its edges. The sample has 10^6
// arguments (2.5 10^5 under AddressSanitizer, where the fast path runs several
// times slower); SIMPLEX_POW_DIFF_COUNT=N runs N instead, on up to 8
// threads, for the long run.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#define MPFR_WANT_FLOAT128 1
#include <mpfr.h>

#include "fit/precision.h"
#include "support/quad_hex.h"

namespace {

using u128 = unsigned __int128;
using Rng = std::mt19937_64;

#if defined(__SANITIZE_ADDRESS__)
constexpr long default_count = 250000;
#else
constexpr long default_count = 1000000;
#endif

// Exact for every k of binary128, subnormals included.
quad two_to(int k)
{
    if (k >= -16382) return quad_from_bits(static_cast<u128>(k + 16383) << 112);
    return quad_from_bits(static_cast<u128>(1) << (k + 16494));
}

double unit(Rng& r) { return std::uniform_real_distribution<double>(0, 1)(r); }
long between(Rng& r, long lo, long hi) { return lo + static_cast<long>(r() % static_cast<uint64_t>(hi - lo + 1)); }

// A random 112-bit fraction: 1 + it is a significand with all bits random.
u128 fraction(Rng& r) { return ((static_cast<u128>(r()) << 64) | r()) & ((static_cast<u128>(1) << 112) - 1); }

// A quad with a random significand in [lo, 2 lo).
quad significand_times(Rng& r, quad lo) { return lo * quad_from_bits((static_cast<u128>(16383) << 112) | fraction(r)); }

// log2 of a positive finite quad to about double precision, also far
// outside the range of a double and close to 1.
double approx_log2(quad x)
{
    const quad d = x - 1;
    if (d > -0.25Q && d < 0.25Q) return std::log1p(static_cast<double>(d)) / std::log(2.0);
    const u128 b = quad_bits(x);
    const int field = static_cast<int>(b >> 112) & 0x7fff;
    const u128 frac = b & ((static_cast<u128>(1) << 112) - 1);
    if (field == 0) return std::log2(static_cast<double>(frac)) - 16494;
    return field - 16383 + std::log2(1 + static_cast<double>(frac) * 0x1p-112);
}

// Random bits below double precision, so that y is a full 113-bit number.
quad jitter(Rng& r, quad v) { return v * (1 + static_cast<quad>(static_cast<int64_t>(r())) * 0x1p-116Q); }

// y such that y log2 x is close to t.
quad aim(Rng& r, quad x, double t) { return jitter(r, static_cast<quad>(t / approx_log2(x))); }

struct Args { quad x, y; };

// x random over every binade, subnormals included.
quad any_positive(Rng& r)
{
    const long field = between(r, 0, 0x7ffe);
    quad x = quad_from_bits((static_cast<u128>(field) << 112) | fraction(r));
    return x == 0 || x == 1 ? 3 : x;
}

// The arguments of the power in the benchmark.
Args bench_range(Rng& r)
{
    return {jitter(r, static_cast<quad>(0.5 + 7.5 * unit(r))), jitter(r, static_cast<quad>(-3 + 11 * unit(r)))};
}

Args bench_near_one(Rng& r)
{
    const quad d = static_cast<quad>(2 * unit(r) - 1) * 0x1p-20Q;
    return {jitter(r, 1 + d), jitter(r, static_cast<quad>(-3 + 11 * unit(r)))};
}

Args whole_range(Rng& r)
{
    const quad x = any_positive(r);
    return {x, aim(r, x, -16400 + 32800 * unit(r))};
}

// x = 1 + d or 1 - d with d from 2^-1 down to 2^-113, every bit of x kept.
Args near_one(Rng& r)
{
    const int k = static_cast<int>(between(r, 1, 112));
    const quad d = significand_times(r, two_to(-k - 1));
    const quad x = (r() & 1) ? 1 + d : 1 - d / 2;
    const double t = (r() & 1) ? -16400 + 32800 * unit(r) : std::ldexp(2 * unit(r) - 1, -static_cast<int>(between(r, 0, 60)));
    return {x, aim(r, x, t)};
}

Args power_of_two(Rng& r)
{
    int k = static_cast<int>(between(r, -16494, 16383));
    if (k == 0) k = 1;
    const quad x = two_to(k);
    switch (r() % 3) {
    case 0: return {x, static_cast<quad>(static_cast<long>(16380 / std::abs(k) * (2 * unit(r) - 1)))};
    case 1: return {x, static_cast<quad>(static_cast<long>(32760 / std::abs(k) * (2 * unit(r) - 1))) / 2};
    default: return {x, aim(r, x, -16400 + 32800 * unit(r))};
    }
}

Args integral_or_half(Rng& r)
{
    const quad x = significand_times(r, two_to(static_cast<int>(between(r, -200, 200))));
    const quad y = static_cast<quad>(between(r, -128, 128)) / ((r() & 1) ? 1 : 2);
    return {x, y == 0 ? 1 : y};
}

// Results within about 2^-30 of 2^16384 (overflow), 2^-16382 (the least
// normal) and 2^-16383, from both sides.
Args thresholds(Rng& r)
{
    static const double edges[] = {16384, -16382, -16383};
    const double t = edges[r() % 3] + std::ldexp(2 * unit(r) - 1, -static_cast<int>(between(r, 10, 40)));
    quad x = jitter(r, static_cast<quad>(std::exp2(-40 + 80 * unit(r))));
    if (x == 1) x = 3;
    return {x, aim(r, x, t)};
}

// Results that binary128 holds exactly: powers of short odd integers, and
// roots of exact powers.
Args exact(Rng& r)
{
    const int bits = static_cast<int>(between(r, 2, 56));
    const quad n = static_cast<quad>(static_cast<int64_t>((r() >> (65 - bits)) | 1));
    const int scale = static_cast<int>(between(r, -60, 60));
    if (r() & 1) {
        const long p = between(r, 2, std::max(2, 113 / bits));
        return {n * two_to(scale), static_cast<quad>((r() & 3) ? p : -p)};
    }
    // x = n^2 or n^4 with y = 1/2, 3/2, 1/4 or 3/4.
    if (bits <= 28 && (r() & 1)) {
        static const quad ys[] = {0.25Q, 0.75Q, -0.25Q};
        return {n * n * n * n * two_to(4 * scale), ys[r() % 3]};
    }
    static const quad ys[] = {0.5Q, 1.5Q, -0.5Q};
    return {n * n * two_to(2 * scale), ys[r() % 3]};
}

u128 power_of(u128 m, int p)
{
    u128 v = 1;
    for (int i = 0; i < p; ++i) v *= m;
    return v;
}

// Exact halfway cases: m odd with m^p of 114 bits, so that m^p lies halfway
// between two binary128 numbers. And near-halfway squares: m^2 mod 2^113 =
// 2^112 + d from the square roots of 2^112 + d modulo 2^113, with |d| from 1
// to 2^112: a square of 226 bits then lies d 2^-226 (relative) from a
// midpoint, so that the fast path must fall back for small d and must be
// accurate to decide the others; large scales make t large, where the error
// of log2 x counts most.
Args halfway(Rng& r)
{
    const int scale = static_cast<int>(between(r, -8000, 8000));
    if (r() & 1) {
        const int p = static_cast<int>(between(r, 2, 8));
        u128 lo = static_cast<u128>(std::exp2(113.0 / p));
        while (power_of(lo, p) >> 113 == 0) ++lo;
        while (lo > 1 && power_of(lo - 1, p) >> 113) --lo;
        u128 hi = static_cast<u128>(std::exp2(114.0 / p));
        while (power_of(hi, p) >> 114) --hi;
        const u128 m = (lo + static_cast<u128>(unit(r) * static_cast<double>(hi - lo))) | 1;
        return {static_cast<quad>(m) * two_to(scale), static_cast<quad>(p)};
    }
    const u128 mod = (static_cast<u128>(1) << 113) - 1;
    // d = 8 k + 1, so that 2^112 + d is a square modulo 2^113.
    const int size = static_cast<int>((r() & 3) ? between(r, 70, 109) : between(r, 1, 69));
    const u128 k = ((static_cast<u128>(r()) << 64) | r()) >> (128 - size);
    const u128 d = ((r() & 1) ? 8 * k : -(8 * k)) + 1;
    const u128 c = ((static_cast<u128>(1) << 112) + d) & mod;
    u128 root = 1;  // c = 1 (mod 8): lift a square root bit by bit
    for (int k = 3; k < 113; ++k)
        if (((root * root - c) >> k) & 1) root += static_cast<u128>(1) << (k - 1);
    root &= mod;
    if (!(root >> 112)) root = (static_cast<u128>(1) << 113) - root;  // the other root, with bit 112
    if (!(root >> 112)) root += static_cast<u128>(1) << 112;
    return {static_cast<quad>(root) * two_to(scale - 112), 2};
}

// Exponents just above 2^-126 with large |log2 x|: results within a few
// units of 1.
Args tiny_exponent(Rng& r)
{
    const quad x = any_positive(r);
    const quad y = significand_times(r, two_to(-126 + static_cast<int>(between(r, 0, 24))));
    return {x, (r() & 1) ? y : -y};
}

Args subnormal_base(Rng& r)
{
    quad x = quad_from_bits(fraction(r) >> between(r, 0, 100));
    if (x == 0) x = two_to(-16494);
    return {x, jitter(r, static_cast<quad>(2 * unit(r) - 1))};
}

struct Family { const char* name; int weight; Args (*draw)(Rng&); };

const Family families[] = {
    {"x in [0.5, 8], y in [-3, 8]", 15, bench_range},
    {"x within 2^-20 of 1", 10, bench_near_one},
    {"whole range", 15, whole_range},
    {"x near 1", 10, near_one},
    {"x a power of 2", 8, power_of_two},
    {"integral and half-integral y", 10, integral_or_half},
    {"near overflow and subnormal", 8, thresholds},
    {"exact results", 8, exact},
    {"halfway and near-halfway", 8, halfway},
    {"|y| just above 2^-126", 4, tiny_exponent},
    {"subnormal x", 4, subnormal_base},
};
constexpr int family_count = sizeof families / sizeof families[0];

struct Tally {
    long calls[family_count] = {};
    long fallbacks[family_count] = {};
    long mismatches = 0;
    std::vector<std::string> shown;
};

// One block of the sample, drawn from its own seed so that the sample does
// not depend on how many threads share it.
void run_block(uint64_t block, long count, bool count_fallbacks, Tally& tally)
{
    int total_weight = 0;
    for (const Family& f : families) total_weight += f.weight;
    Rng rng(0x5eed0000 + block);
    for (long i = 0; i < count; ++i) {
        int pick = static_cast<int>(rng() % static_cast<uint64_t>(total_weight)), k = 0;
        while (pick >= families[k].weight) pick -= families[k++].weight;
        const Args a = families[k].draw(rng);
        const uint64_t before = count_fallbacks ? power_fallbacks() : 0;
        const quad fast = power(a.x, a.y);
        if (count_fallbacks) tally.fallbacks[k] += static_cast<long>(power_fallbacks() - before);
        ++tally.calls[k];
        const quad ref = power_mpfr(a.x, a.y);
        if (quad_hex(fast) != quad_hex(ref) && ++tally.mismatches <= 10)
            tally.shown.push_back(std::string(families[k].name) + ": x " + quad_hex(a.x) + " y " + quad_hex(a.y) +
                                  " power " + quad_hex(fast) + " power_mpfr " + quad_hex(ref));
    }
}

} // namespace

TEST(PowerFast, AgreesWithMpfrBitForBit)
{
    long count = default_count;
    if (const char* env = std::getenv("SIMPLEX_POW_DIFF_COUNT")) count = std::atol(env);
    const long block = 1 << 16;
    const uint64_t blocks = static_cast<uint64_t>((count + block - 1) / block);
    const unsigned threads = count > default_count ? std::min(8u, std::max(1u, std::thread::hardware_concurrency())) : 1;

    Tally total;
    std::mutex merge;
    std::atomic<uint64_t> next{0};
    auto worker = [&]() {
        Tally mine;
        for (uint64_t b; (b = next.fetch_add(1)) < blocks;)
            run_block(b, std::min(block, count - static_cast<long>(b) * block), threads == 1, mine);
        // MPFR keeps caches per thread; a worker thread frees its own.
        mpfr_free_cache2(MPFR_FREE_LOCAL_CACHE);
        std::lock_guard<std::mutex> lock(merge);
        for (int k = 0; k < family_count; ++k) {
            total.calls[k] += mine.calls[k];
            total.fallbacks[k] += mine.fallbacks[k];
        }
        total.mismatches += mine.mismatches;
        for (auto& s : mine.shown)
            if (total.shown.size() < 10) total.shown.push_back(s);
    };
    const uint64_t fallbacks_before = power_fallbacks();
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();

    // Shares by family only from one thread; the total from any number.
    long calls = 0;
    std::printf("%-32s %10s %9s\n", "arguments", "calls", "to MPFR");
    for (int k = 0; k < family_count; ++k) {
        calls += total.calls[k];
        if (threads == 1) std::printf("%-32s %10ld %9ld\n", families[k].name, total.calls[k], total.fallbacks[k]);
    }
    std::printf("%-32s %10ld %9lu\n", "all", calls, static_cast<unsigned long>(power_fallbacks() - fallbacks_before));
    for (const std::string& s : total.shown) ADD_FAILURE() << s;
    EXPECT_EQ(total.mismatches, 0) << "of " << calls;
}
