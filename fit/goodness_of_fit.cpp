/*
 * Takes the fitted parameters from the simplex, evaluates the model at every data point, prints
 * one minus the ratio of residual to total squares, and writes a plot file. data.res holds model
 * values, not differences, and both the sums and the plot rows read it.
 */
#include "fit/goodness_of_fit.h"

#include "fit/fun.h"
#include "fit/unit_io.h"

void goodness_of_fit(quad* x, const quad* p, int n, const DataSet& data)
{
    const int mp = n + 1;
    // Row 1 of the column-stored simplex: for n = 2, mp is 3 and this reads p[0] and p[3].
    for (int j = 0; j < n; ++j) x[j] = p[j * mp];
    // The objective's own model routine, so the residuals are its residuals.
    for (int i = 0; i < data.m; ++i) data.res[i] = fun(n, x, data.dx[i]);

    quad sum = 0;
    for (int i = 0; i < data.m; ++i) sum = sum + data.dy[i];
    quad mean = sum / to_quad(data.m);

    quad tss = 0, rss = 0;
    for (int i = 0; i < data.m; ++i) {
        quad d = mean - data.dy[i];
        tss = tss + d * d;
        quad r = data.res[i] - data.dy[i];
        rss = rss + r * r;
    }
    // For dy = 1, 2, 3 and res = 1, 2, 4: mean 2, tss 2, rss 1, so r2 = 0.5.
    quad q = rss / tss;
    quad r2 = 1 - q;

    static const Item coefficient[] = {slash(), lit("Bestimmtheitsmass = "), F(10, 5), slash()};
    put(UNIT_STDOUT, coefficient, {val(r2)});

    static const Item plot_row[] = {E(15, 7, 3)};
    file_open("plot.dat", 8);
    for (int i = 0; i < data.m; ++i)
        put(UNIT_FILE, plot_row, {val(data.dx[i]), val(data.dy[i]), val(data.res[i])});
    file_close();
}
