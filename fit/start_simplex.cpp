/*
 * Fills the n + 1 rows of p and their values in y, the layout amoeba takes; row 1 of p must
 * already hold the starting point, since the other rows are scaled from it.
 */
#include "fit/start_simplex.h"

#include "fit/funk.h"
#include "fit/unit_io.h"

void start_simplex(quad* p, quad* x, quad* y, int n, quad step, const DataSet& data)
{
    const int mp = n + 1;
    auto P = [p, mp](int i, int j) -> quad& { return p[(j - 1) * mp + (i - 1)]; };

    y[0] = funk(x, n, data.dx, data.dy, data.m);
    static const Item start_value[] = {slash(), lit("Funktionswert des Startpunkts = "), E(15, 6)};
    put(UNIT_STDOUT, start_value, {val(y[0])});

    for (int i = 2; i <= n + 1; ++i) {
        for (int j = 1; j <= n; ++j) {
            if (j == i - 1) {
                // f rounds on its own before the product: p f, not p + p step.
                quad f = 1 + step;
                // The shift is relative: with step 0.5 a coordinate 4 becomes 6, while 0 stays 0.
                P(i, j) = P(1, j) * f;
            } else {
                P(i, j) = P(1, j);
            }
            x[j - 1] = P(i, j);
        }
        y[i - 1] = funk(x, n, data.dx, data.dy, data.m);
    }
}
