/*
 * Moves a simplex of ndim + 1 vertices downhill. A pass ranks the values, returns if their
 * relative spread is below ftol, and otherwise lets amotry try to move the worst vertex; when a
 * contraction gains nothing, the simplex shrinks toward its best vertex. PSUM carries the column
 * sums of p between passes: amotry updates them when it accepts a point, and a shrink has to
 * rebuild them. p and y must agree on entry, since the values are ranked before anything is
 * evaluated.
 */
#include "simplex/amob.h"

#include "fit/funk.h"
#include "fit/unit_io.h"
#include "simplex/amtr.h"

namespace {

quad PSUM[20];

// The binary32 value nearest 10^-5, widened: the tolerance the method was tuned with.
const quad ftol = static_cast<quad>(1.0e-5f);
const int nmax = 10000;

void column_sums(const quad* p, int mp, int ndim)
{
    for (int j = 0; j < ndim; ++j) {
        quad sum = 0;
        for (int i = 0; i <= ndim; ++i) sum = sum + p[j * mp + i];
        PSUM[j] = sum;
    }
}

quad absq(quad x) { return __builtin_fabsq(x); }

} // namespace

void rank_vertices(const quad* y, int mpts, int* best, int* worst, int* second)
{
    auto Y = [y](int i) { return y[i - 1]; };
    int ilo = 1, ihi, inhi;
    if (compare(Y(1), Y(2)) == Order::greater) {
        ihi = 1;
        inhi = 2;
    } else {
        ihi = 2;
        inhi = 1;
    }
    for (int i = 1; i <= mpts; ++i) {
        if (compare(Y(i), Y(ilo)) != Order::greater) ilo = i;
        // With y = 3, 1, 2 the scan starts at ihi = 1, inhi = 2; i != ihi keeps vertex 1 from
        // becoming second as well, and i = 3 then sets inhi to 3.
        if (compare(Y(i), Y(ihi)) == Order::greater) {
            inhi = ihi;
            ihi = i;
        } else if (compare(Y(i), Y(inhi)) == Order::greater && i != ihi) {
            inhi = i;
        }
    }
    *best = ilo;
    *worst = ihi;
    *second = inhi;
}

void amoeba(quad* p, quad* y, int mp, int np, int ndim, int* nfunk,
            const quad* dx, const quad* dy, int m)
{
    const int mpts = ndim + 1;
    auto Y = [y](int i) -> quad& { return y[i - 1]; };
    auto P = [p, mp](int i, int j) -> quad& { return p[(j - 1) * mp + (i - 1)]; };

    *nfunk = 0;
    column_sums(p, mp, ndim);
    for (;;) {
        int ilo, ihi, inhi;
        rank_vertices(y, mpts, &ilo, &ihi, &inhi);

        // Relative spread; with both values 0 it is 0/0, which never converges.
        quad diff = Y(ihi) - Y(ilo);
        quad adiff = absq(diff);
        quad ahi = absq(Y(ihi));
        quad alo = absq(Y(ilo));
        quad num = 2 * adiff;
        quad den = ahi + alo;
        quad rtol = num / den;
        if (compare(rtol, ftol) == Order::less) {
            quad t = Y(1);
            Y(1) = Y(ilo);
            Y(ilo) = t;
            for (int j = 1; j <= ndim; ++j) {
                t = P(1, j);
                P(1, j) = P(ilo, j);
                P(ilo, j) = t;
            }
            return;
        }
        // Tested once a pass, so the count can overshoot: 9999 still enters and may leave as 10001
        // or, after a shrink, more.
        if (*nfunk >= nmax) {
            static const Item limit[] = {lit("maximale Anzahl der Iterationen ist ueberschritten")};
            put(UNIT_STDOUT, limit, {});
            silent_stop();
        }
        *nfunk += 2;

        // Reflection through the centroid of the other vertices.
        quad ytry = amotry(p, y, PSUM, mp, np, ndim, ihi, -1, dx, dy, m);
        if (compare(ytry, Y(ilo)) != Order::greater) {
            // Expansion: better than the best, try going further.
            amotry(p, y, PSUM, mp, np, ndim, ihi, 2, dx, dy, m);
        } else if (compare(ytry, Y(inhi)) == Order::less) {
            *nfunk -= 1; // the reflection alone: one evaluation
        } else {
            // Contraction toward the centroid.
            quad ysave = Y(ihi);
            // If the reflection was accepted, row ihi and ysave already hold the reflected point,
            // so the contraction starts from there.
            ytry = amotry(p, y, PSUM, mp, np, ndim, ihi, 0.5Q, dx, dy, m);
            if (compare(ytry, ysave) != Order::less) {
                // Shrink every other vertex halfway toward the best one.
                for (int i = 1; i <= mpts; ++i) {
                    if (i == ilo) continue;
                    for (int j = 1; j <= ndim; ++j) {
                        quad sum = P(i, j) + P(ilo, j);
                        // PSUM doubles as the contiguous vertex passed to funk, which destroys the
                        // sums; column_sums must run before the next amotry.
                        PSUM[j - 1] = sum * 0.5Q;
                        P(i, j) = PSUM[j - 1];
                    }
                    Y(i) = funk(PSUM, ndim, dx, dy, m);
                }
                *nfunk += ndim;
                column_sums(p, mp, ndim);
            }
        }
    }
}
