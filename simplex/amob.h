#pragma once
#include "fit/precision.h"

// Downhill simplex minimiser (Nelder and Mead). p holds ndim + 1 vertices of
// ndim coordinates by columns with mp rows, y their objective values; both are
// moved in place until the relative spread of the values falls below the
// tolerance, and row 1 then holds the best vertex. *nfunk counts the objective
// evaluations. At 10000 evaluations the run ends with a message instead.
void amoeba(quad* p, quad* y, int mp, int np, int ndim, int* nfunk,
            const quad* dx, const quad* dy, int m);

// The ranking of a pass over the mpts values y (1-based results): among equal
// smallest values the last is the best; the worst changes only on a strictly
// greater value; a NaN compares equal to everything.
void rank_vertices(const quad* y, int mpts, int* best, int* worst, int* second);
