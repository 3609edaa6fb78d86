#include "fit/fun.h"

#include "fit/para.h"

// Each line is one rounded operation; the order and grouping decide the last
// bits, and with them the minimiser's comparisons.
quad fun(int, const quad* p, quad x)
{
    quad t = x / para::l0;
    quad lambda = 1 + t;
    quad e1 = p[1] - 1;
    quad r1 = power(lambda, e1);
    quad h = p[1] / 2;
    quad e2 = h + 1;
    quad r2 = power(lambda, e2);
    quad c = para::a0 * p[0];
    quad d = r1 - r2;
    return c * d;
}
