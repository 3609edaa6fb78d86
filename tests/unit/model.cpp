#include <gtest/gtest.h>

#include "fit/fun.h"
#include "fit/funk.h"
#include "fit/para.h"
#include "support/quad_hex.h"

namespace {

const quad inf = __builtin_infq();
const quad nan = quiet_nan();

void constants(quad a0, quad l0)
{
    para::a0 = a0;
    para::l0 = l0;
}

// Bits, with every NaN shown alike: the model never promises one NaN pattern.
std::string bits(quad x) { return x != x ? "NaN" : quad_hex(x); }

TEST(Fun, WorkedExample)
{
    constants(3, 2);
    const quad p[] = {0.5Q, 2};
    EXPECT_EQ(bits(fun(2, p, 2)), bits(-3));
    EXPECT_EQ(bits(fun(2, p, 0)), bits(0));
}

TEST(Fun, EdgesOfTheBase)
{
    struct Case { quad a0, l0, p1, p2, x, want; };
    const Case cases[] = {
        // x = 0: lambda = 1, both powers 1 for every p2, NaN included.
        {3, 2, 0.5Q, 7.25Q, 0, 0},
        {3, 2, 0.5Q, nan, 0, 0},
        {3, 2, -0.5Q, 2, 0, -0.0Q},
        {inf, 2, 0.5Q, 2, 0, nan},
        // x = -l0: lambda = +0.
        {3, 2, 0.5Q, 3, -2, 0},
        {3, 2, 0.5Q, 1, -2, 1.5Q},
        {3, 2, 0.5Q, 0, -2, inf},
        {3, 2, -0.5Q, 0, -2, -inf},
        {3, 2, 0, 0, -2, nan},
        {3, 2, 0.5Q, -2, -2, inf},
        {3, 2, 0.5Q, -3, -2, nan},
        // Negative base: only integer exponents give a number.
        {1, 1, 1, 6, -3, -48},
        {1, 1, 1, 3, -3, nan},
        // l0 = 0: t is NaN at x = 0, infinite elsewhere.
        {3, 0, 0.5Q, 2, 0, nan},
        {3, 0, 0.5Q, 2, 1, nan},
        // p2 NaN away from lambda = 1.
        {3, 2, 0.5Q, nan, 2, nan},
        // a0 = 0 with finite powers.
        {0, 2, 0.5Q, 2, 2, -0.0Q},
    };
    for (const Case& c : cases) {
        constants(c.a0, c.l0);
        const quad p[] = {c.p1, c.p2};
        EXPECT_EQ(bits(fun(2, p, c.x)), bits(c.want))
            << "a0 " << double(c.a0) << " l0 " << double(c.l0) << " p " << double(c.p1) << ","
            << double(c.p2) << " x " << double(c.x);
    }
}

TEST(Funk, WorkedExampleAndCap)
{
    constants(3, 2);
    const quad p[] = {0.5Q, 2};
    const quad dx[] = {2, 0};
    const quad dy[] = {1, 5};
    EXPECT_EQ(bits(funk(p, 2, dx, dy, 2)), bits(41));
    const quad dy_big[] = {1e6Q, 5};
    EXPECT_EQ(bits(funk(p, 2, dx, dy_big, 2)), bits(1e10Q));
}

TEST(Funk, Edges)
{
    // With a0 = 0 the model is a zero, so each square is the observed value's.
    struct Case { std::vector<quad> dy; quad want; };
    const Case cases[] = {
        {{}, 0},                      // no points
        {{0, -0.0Q}, 0},              // an exact fit is +0
        {{1e5Q}, 1e10Q},              // exactly the cap: not capped...
        {{1e5Q, nan}, nan},           // ...so the sum runs on into the NaN
        {{1e5Q, 1}, 1e10Q},           // and past the cap it is capped
        {{nan, 1e6Q}, nan},           // a NaN sum is never capped
        {{1e6Q, nan}, 1e10Q},         // capped before the NaN point is reached
        {{inf}, 1e10Q},               // an infinite residual
        {{3, 4}, 25},
    };
    constants(0, 2);
    const quad p[] = {1, 2};
    for (const Case& c : cases) {
        std::vector<quad> dx(c.dy.size(), 1);
        EXPECT_EQ(bits(funk(p, 2, dx.data(), c.dy.data(), static_cast<int>(c.dy.size()))), bits(c.want));
    }
    // An infinite model value with a finite observation.
    constants(3, 2);
    const quad q[] = {0.5Q, 0};
    const quad dx[] = {-2, 0};
    const quad dy[] = {1, 1};
    EXPECT_EQ(bits(funk(q, 2, dx, dy, 2)), bits(1e10Q));
}

} // namespace
