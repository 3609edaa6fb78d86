#include "simplex/amtr.h"

#include "fit/funk.h"

namespace {
quad PTRY[20];
}

quad amotry(quad* p, quad* y, quad* psum, int mp, int, int ndim, int ihi,
            quad fac, const quad* dx, const quad* dy, int m)
{
    quad* worst = p + (ihi - 1); // coordinate j at worst[(j - 1) * mp]
    quad t = 1 - fac;
    quad fac1 = t / to_quad(ndim);
    quad fac2 = fac1 - fac;
    for (int j = 0; j < ndim; ++j) {
        quad u = psum[j] * fac1;
        quad v = worst[j * mp] * fac2;
        PTRY[j] = u - v;
    }
    quad ytry = funk(PTRY, ndim, dx, dy, m);
    // Accept only a strictly smaller value: a NaN on either side never moves a vertex.
    if (compare(ytry, y[ihi - 1]) == Order::less) {
        y[ihi - 1] = ytry;
        for (int j = 0; j < ndim; ++j) {
            quad rest = psum[j] - worst[j * mp];
            psum[j] = rest + PTRY[j];
            worst[j * mp] = PTRY[j];
        }
    }
    return ytry;
}
