/*
 * Calls start_simplex once with two parameters and an empty data set, and compares the vertices
 * bit for bit, because the order of rounding shows only in the last hex digit. p is stored by
 * columns of three, so p[0] and p[3] hold the starting point. Standard output is captured around
 * the call, since the value at the start is printed inside it.
 */
#include <gtest/gtest.h>

#include "fit/start_simplex.h"
#include "support/quad_hex.h"

TEST(StartSimplex, StretchFactorRoundsBeforeTheProduct)
{
    // Starting point (1.5, -0.25), step 0.1: vertex 2 takes 1.5 (1 + step),
    // one ulp above the value nearest 1.65 that 1.5 + 1.5 step would give.
    const int n = 2;
    quad p[6] = {1.5Q, 0, 0, -0.25Q, 0, 0};
    quad x[2] = {1.5Q, -0.25Q};
    quad y[3];
    const quad step = quad_from_hex("3FFB999999999999999999999999999A");
    ASSERT_EQ(quad_hex(step), quad_hex(0.1Q));
    DataSet none{0, nullptr, nullptr, nullptr};
    testing::internal::CaptureStdout();
    start_simplex(p, x, y, n, step, none);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\nFunktionswert des Startpunkts =    0.000000E+00\n");

    EXPECT_EQ(quad_hex(1 + step), "3FFF199999999999999999999999999A");
    EXPECT_EQ(quad_hex(p[1]), "3FFFA666666666666666666666666667"); // P(2,1)
    // The other order of arithmetic ends in 6 where p[1] ends in 7.
    EXPECT_EQ(quad_hex(1.5Q + 1.5Q * step), "3FFFA666666666666666666666666666");
    EXPECT_EQ(quad_hex(p[2]), quad_hex(1.5Q));                      // P(3,1)
    EXPECT_EQ(quad_hex(p[4]), quad_hex(-0.25Q));                    // P(2,2)
    EXPECT_EQ(quad_hex(p[5]), "BFFD199999999999999999999999999A");  // P(3,2)
    EXPECT_EQ(quad_hex(x[0]), quad_hex(p[2]));                      // x holds vertex 3
    EXPECT_EQ(quad_hex(x[1]), quad_hex(p[5]));
    for (quad v : y) EXPECT_EQ(quad_hex(v), quad_hex(0));
}
