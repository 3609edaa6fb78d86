#pragma once
#include "fit/precision.h"

// The trial step: tries c + fac (worst - c), c the centroid of the other
// vertices, and takes it in place of the worst vertex ihi (1-based) only when
// its value is strictly smaller. Returns the trial value in every case.
// p is addressed by columns with mp rows; psum holds the column sums.
quad amotry(quad* p, quad* y, quad* psum, int mp, int np, int ndim, int ihi,
            quad fac, const quad* dx, const quad* dy, int m);
