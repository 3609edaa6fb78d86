#include <gtest/gtest.h>

#include "fit/precision.h"
#include "support/quad_hex.h"

TEST(Compare, ZerosAreEqualAndNaNComparesEqual)
{
    struct Case { quad a, b; Order want; };
    const quad nan = quiet_nan();
    const Case cases[] = {
        {1, 2, Order::less},      {2, 1, Order::greater}, {0.0Q, -0.0Q, Order::equal},
        {nan, 1, Order::equal},   {1, nan, Order::equal}, {nan, nan, Order::equal},
        {-__builtin_infq(), 1, Order::less},
    };
    for (const Case& c : cases) EXPECT_EQ(compare(c.a, c.b), c.want);
}

TEST(Power, ExactSmallCases)
{
    EXPECT_EQ(quad_hex(power(2, 3)), quad_hex(8));
    EXPECT_EQ(quad_hex(power(4, 0.5Q)), quad_hex(2));
    EXPECT_EQ(quad_hex(power(3, 1e-40Q)), quad_hex(1));
}
