// The model per call and the objective over 1000 points, with the constants
// and fitted parameters of the shipped example (a0 = 10, l0 = 50) and x
// spread over [0, 350], so that lambda runs from 1 to 8.
#include <benchmark/benchmark.h>

#include <vector>

#include "fit/fun.h"
#include "fit/funk.h"
#include "fit/para.h"

namespace {

struct Data {
    std::vector<quad> x, y;
    quad p[2] = {0.2997561234567890123456789Q, 4.0410012345678901234567Q};

    Data()
    {
        para::a0 = 10;
        para::l0 = 50;
        for (int i = 0; i < 1000; ++i) {
            x.push_back(i * 0.35Q);
            y.push_back(fun(2, p, x.back()) * (1 + ((i * 7919) % 101 - 50) * 1e-3Q));
        }
    }
};

const Data& data()
{
    static const Data d;
    return d;
}

void BM_fun(benchmark::State& state)
{
    const Data& d = data();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(fun(2, d.p, d.x[i]));
        if (++i == d.x.size()) i = 0;
    }
}

void BM_funk_1000(benchmark::State& state)
{
    const Data& d = data();
    const uint64_t before = power_fallbacks();
    for (auto _ : state) benchmark::DoNotOptimize(funk(d.p, 2, d.x.data(), d.y.data(), 1000));
    state.counters["mpfr_share"] =
        static_cast<double>(power_fallbacks() - before) / (2000.0 * static_cast<double>(state.iterations()));
}

} // namespace

BENCHMARK(BM_fun);
BENCHMARK(BM_funk_1000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
