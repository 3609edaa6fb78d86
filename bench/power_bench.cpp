// The power function per call: the fast path (power), MPFR alone
// (power_mpfr) and libquadmath's powq, on the same arguments. mpfr_share is
// the share of power's calls that fell back to MPFR.
//
//   power_bench --benchmark_repetitions=9 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#if SIMPLEX_BENCH_POWQ
#include <quadmath.h>
#endif

#include "fit/precision.h"

namespace {

struct Sample {
    std::vector<quad> x, y;
};

// A uniform quad in [0, 1) with 112 random bits.
quad uniform(std::mt19937_64& rng)
{
    return static_cast<quad>(rng() >> 8) * 0x1p-56Q + static_cast<quad>(rng() >> 8) * 0x1p-112Q;
}

Sample make_sample(quad x_lo, quad x_hi)
{
    std::mt19937_64 rng(42);
    Sample s;
    for (int i = 0; i < 4096; ++i) {
        s.x.push_back(x_lo + (x_hi - x_lo) * uniform(rng));
        s.y.push_back(-3 + 11 * uniform(rng));
    }
    return s;
}

const Sample wide = make_sample(0.5Q, 8);
const Sample near_one = make_sample(1 - 0x1p-20Q, 1 + 0x1p-20Q);

template <quad (*Power)(quad, quad)>
void run(benchmark::State& state, const Sample* s)
{
    const size_t n = s->x.size();
    size_t i = 0;
    const uint64_t before = power_fallbacks();
    for (auto _ : state) {
        benchmark::DoNotOptimize(Power(s->x[i], s->y[i]));
        if (++i == n) i = 0;
    }
    if (Power == &power)
        state.counters["mpfr_share"] = static_cast<double>(power_fallbacks() - before) / static_cast<double>(state.iterations());
}

void BM_power(benchmark::State& state, const Sample* s) { run<power>(state, s); }
void BM_power_mpfr(benchmark::State& state, const Sample* s) { run<power_mpfr>(state, s); }
#if SIMPLEX_BENCH_POWQ
quad libquadmath_powq(quad x, quad y) { return powq(x, y); }
void BM_powq(benchmark::State& state, const Sample* s) { run<libquadmath_powq>(state, s); }
#endif

} // namespace

BENCHMARK_CAPTURE(BM_power, wide, &wide);
BENCHMARK_CAPTURE(BM_power_mpfr, wide, &wide);
#if SIMPLEX_BENCH_POWQ
BENCHMARK_CAPTURE(BM_powq, wide, &wide);
#endif
BENCHMARK_CAPTURE(BM_power, near_one, &near_one);
BENCHMARK_CAPTURE(BM_power_mpfr, near_one, &near_one);
#if SIMPLEX_BENCH_POWQ
BENCHMARK_CAPTURE(BM_powq, near_one, &near_one);
#endif

BENCHMARK_MAIN();
