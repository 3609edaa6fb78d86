// amoeba and amotry against a stub objective that this file defines in place
// of the program's funk: the minimiser must see nothing but the values.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "fit/funk.h"
#include "simplex/amob.h"
#include "simplex/amtr.h"
#include "support/quad_hex.h"

namespace {
std::function<quad(const quad*, int)> objective;
std::vector<std::vector<quad>> calls; // every point the objective was asked for
} // namespace

// Stands outside the unnamed namespace, so it has external linkage and the minimiser's calls can
// be linked to it. It ignores the data arguments, which is why the tests can pass null and 0.
quad funk(const quad* p, int n, const quad*, const quad*, int)
{
    calls.emplace_back(p, p + n);
    return objective(p, n);
}

namespace {

// at counts from 1: with n = 2, at(3, 2) is p[1 * 3 + 2] = p[5]. A column has n + 1 entries, so
// the calls below pass 3 for n = 2 and 4 for n = 3.
struct Simplex {
    int n;
    std::vector<quad> p; // by columns, n + 1 rows
    std::vector<quad> y;
    quad& at(int i, int j) { return p[(j - 1) * (n + 1) + (i - 1)]; }
};

// Turns vertices given as rows into column storage. The caller must pass n + 1 rows of n entries
// and one value for each row.
Simplex make(std::vector<std::vector<quad>> rows, std::vector<quad> values)
{
    Simplex s{static_cast<int>(rows[0].size()), {}, values};
    s.p.resize(rows.size() * s.n);
    for (int i = 1; i <= s.n + 1; ++i)
        for (int j = 1; j <= s.n; ++j) s.at(i, j) = rows[i - 1][j - 1];
    return s;
}

TEST(Ranking, TiesAndNaN)
{
    const quad nan = quiet_nan();
    // Vertex numbers count from 1. Among equal lowest values the later vertex is best, so three
    // equal ones give 3, with 2 as worst and 1 as second. A NaN makes the vertex after it the
    // best, even with a large value: in {1, 2, NaN, 3} vertex 4 is best and worst at once.
    struct Case { std::vector<quad> y; int best, worst, second; };
    const Case cases[] = {
        {{5, 5, 1}, 3, 2, 1},
        {{5, 1, 5}, 2, 1, 3},
        {{1, 1, 2, 2}, 2, 3, 4},
        {{2, 2, 1, 1}, 4, 2, 1},
        {{1, 2, nan, 3}, 4, 4, 2},
        {{1e10Q, 1e10Q, 1e10Q}, 3, 2, 1},
        {{1, nan, 2}, 3, 2, 3}, // a NaN at vertex 2 stays the worst; the next vertex is the best
    };
    for (const Case& c : cases) {
        int best, worst, second;
        rank_vertices(c.y.data(), static_cast<int>(c.y.size()), &best, &worst, &second);
        EXPECT_EQ(best, c.best);
        EXPECT_EQ(worst, c.worst);
        EXPECT_EQ(second, c.second);
    }
}

TEST(Amoeba, EqualValuesReturnAtOnceWithTheLastVertexFirst)
{
    calls.clear();
    objective = [](const quad*, int) -> quad { return 0; };
    // Equal values other than 0 make the relative spread 0 rather than 0/0, so the call returns
    // before any evaluation. Vertex 3 ranks best and trades places with vertex 1.
    Simplex s = make({{1, 2}, {3, 4}, {5, 6}}, {1e10Q, 1e10Q, 1e10Q});
    int nfunk = -1;
    amoeba(s.p.data(), s.y.data(), 3, 2, 2, &nfunk, nullptr, nullptr, 0);
    EXPECT_EQ(nfunk, 0);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(quad_hex(s.at(1, 1)), quad_hex(5));
    EXPECT_EQ(quad_hex(s.at(1, 2)), quad_hex(6));
    EXPECT_EQ(quad_hex(s.at(3, 1)), quad_hex(1));
    EXPECT_EQ(quad_hex(s.at(3, 2)), quad_hex(2));
}

TEST(Amoeba, NaNAmongValuesMakesTheVertexAfterItTheBest)
{
    calls.clear();
    objective = [](const quad*, int) -> quad { return 0; };
    Simplex s = make({{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}}, {1, 2, quiet_nan(), 3});
    int nfunk = -1;
    // Best and worst are both vertex 4 here, so the spread is 0 and the call returns at once.
    // Vertex 4 trades places with vertex 1, although its value 3 is not the smallest.
    amoeba(s.p.data(), s.y.data(), 4, 3, 3, &nfunk, nullptr, nullptr, 0);
    EXPECT_EQ(nfunk, 0);
    EXPECT_EQ(quad_hex(s.y[0]), quad_hex(3));
    EXPECT_EQ(quad_hex(s.y[3]), quad_hex(1));
    EXPECT_EQ(quad_hex(s.at(1, 1)), quad_hex(1));
    EXPECT_EQ(quad_hex(s.at(4, 1)), quad_hex(1));
    EXPECT_EQ(quad_hex(s.at(4, 2)), quad_hex(0));
}

TEST(Amoeba, CounterEqualsEvaluationsAndBestIsFirst)
{
    // A bowl with its minimum at (3, -1): every kind of move happens on the way.
    objective = [](const quad* p, int) -> quad {
        quad a = p[0] - 3, b = p[1] + 1;
        // The 0.5 keeps the values near the minimum away from 0, where the spread could become
        // 0/0.
        return a * a + 10 * b * b + 0.5Q;
    };
    struct Case { quad x1, x2, step; };
    const Case cases[] = {{0.1Q, 5, 0.1Q}, {-4, 7, 0.5Q}, {100, -100, -0.3Q}};
    for (const Case& c : cases) {
        std::vector<std::vector<quad>> rows = {{c.x1, c.x2}, {c.x1 * (1 + c.step), c.x2}, {c.x1, c.x2 * (1 + c.step)}};
        std::vector<quad> y;
        for (auto& r : rows) y.push_back(objective(r.data(), 2));
        Simplex s = make(rows, y);
        calls.clear();
        int nfunk = -1;
        amoeba(s.p.data(), s.y.data(), 3, 2, 2, &nfunk, nullptr, nullptr, 0);
        EXPECT_EQ(nfunk, static_cast<int>(calls.size()));
        // Rules out an early return, which could satisfy the comparison above without a real
        // search.
        EXPECT_GT(nfunk, 20);
        for (int i = 2; i <= 3; ++i) EXPECT_FALSE(s.y[i - 1] < s.y[0]);
        EXPECT_NEAR(static_cast<double>(s.at(1, 1)), 3, 1e-2);
        EXPECT_NEAR(static_cast<double>(s.at(1, 2)), -1, 1e-2);
        // Every value belongs to its vertex.
        for (int i = 1; i <= 3; ++i) {
            quad v[2] = {s.at(i, 1), s.at(i, 2)};
            EXPECT_EQ(quad_hex(s.y[i - 1]), quad_hex(objective(v, 2)));
        }
    }
}

// The block runs in a child process, so its count must come back through stderr. The handler is
// registered before amoeba, which ends the process itself, and after calls was constructed, so it
// runs before calls is destroyed.
TEST(AmoebaDeathTest, AllValuesZeroStopAtTheLimitAfterExactly10000Evaluations)
{
    // As with an empty data file: every spread is 0/0 and never converges.
    EXPECT_EXIT(
        {
            objective = [](const quad*, int) -> quad { return 0; };
            calls.clear();
            std::atexit([] { std::fprintf(stderr, "evaluations %zu\n", calls.size()); });
            Simplex s = make({{1, 2}, {3, 4}, {5, 6}}, {0, 0, 0});
            int nfunk = -1;
            amoeba(s.p.data(), s.y.data(), 3, 2, 2, &nfunk, nullptr, nullptr, 0);
        },
        testing::ExitedWithCode(0), "^evaluations 10000\n$");
}

TEST(Amotry, WorkedExampleAcceptsOnlyAStrictlySmallerValue)
{
    const quad nan = quiet_nan();
    struct Case { quad trial; bool accepted; };
    // The worst vertex is (0, 0) with value 5, and the column sums are 1 and 1. With factor -1,
    // fac1 = (1 + 1) / 2 = 1 and fac2 = 1 + 1 = 2, so both trial coordinates are 1 * 1 - 0 * 2 =
    // 1. Accepting the value 2 changes each sum to 1 - 0 + 1 = 2; an equal value or a NaN leaves
    // value, vertex and sums alone.
    const Case cases[] = {{2, true}, {5, false}, {7, false}, {nan, false}};
    for (const Case& c : cases) {
        Simplex s = make({{0, 0}, {1, 0}, {0, 1}}, {5, 3, 4});
        quad psum[20] = {1, 1};
        calls.clear();
        objective = [&](const quad*, int) { return c.trial; };
        quad got = amotry(s.p.data(), s.y.data(), psum, 3, 2, 2, 1, -1, nullptr, nullptr, 0);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(quad_hex(calls[0][0]), quad_hex(1));
        EXPECT_EQ(quad_hex(calls[0][1]), quad_hex(1));
        // The trial value comes back even when it is rejected.
        EXPECT_EQ(quad_hex(got), quad_hex(c.trial));
        const quad want_y = c.accepted ? c.trial : 5;
        const quad want_coord = c.accepted ? 1 : 0;
        const quad want_sum = c.accepted ? 2 : 1;
        EXPECT_EQ(quad_hex(s.y[0]), quad_hex(want_y));
        EXPECT_EQ(quad_hex(s.at(1, 1)), quad_hex(want_coord));
        EXPECT_EQ(quad_hex(s.at(1, 2)), quad_hex(want_coord));
        EXPECT_EQ(quad_hex(psum[0]), quad_hex(want_sum));
        EXPECT_EQ(quad_hex(psum[1]), quad_hex(want_sum));
    }
}

TEST(Amotry, NaNWorstValueIsNeverReplaced)
{
    Simplex s = make({{0, 0}, {1, 0}, {0, 1}}, {quiet_nan(), 3, 4});
    quad psum[20] = {1, 1};
    objective = [](const quad*, int) -> quad { return 0; };
    amotry(s.p.data(), s.y.data(), psum, 3, 2, 2, 1, 0.5Q, nullptr, nullptr, 0);
    // A value differs from itself only if it is NaN. With factor 0.5 the trial coordinate would be
    // 0.25, so the 0 below shows that the vertex did not move.
    EXPECT_NE(s.y[0], s.y[0]);
    EXPECT_EQ(quad_hex(s.at(1, 1)), quad_hex(0));
}

TEST(Amotry, PsumUpdateTakesTheOldCoordinateOutFirst)
{
    // (psum - old) + new rounds differently from psum + (new - old).
    Simplex s = make({{1e-30Q, 0}, {1, 0}, {0, 1}}, {5, 3, 4});
    quad psum[20] = {1 + 1e-30Q, 1};
    objective = [](const quad*, int) -> quad { return 1; };
    amotry(s.p.data(), s.y.data(), psum, 3, 2, 2, 1, -1, nullptr, nullptr, 0);
    // Same steps and order as in amotry, because the results are compared bit for bit. t is 2,
    // fac1 is 1 and fac2 is 2, so ptry lies close to 1 - 1e-30.
    quad t = 1 - (-1.0Q);
    quad fac1 = t / 2;
    quad fac2 = fac1 - (-1.0Q);
    quad ptry = (1 + 1e-30Q) * fac1 - 1e-30Q * fac2;
    quad want = ((1 + 1e-30Q) - 1e-30Q) + ptry;
    EXPECT_EQ(quad_hex(psum[0]), quad_hex(want));
    EXPECT_EQ(quad_hex(s.at(1, 1)), quad_hex(ptry));
}

} // namespace
