#include "fit/funk.h"

#include "fit/fun.h"

quad funk(const quad* p, int n, const quad* dx, const quad* dy, int m)
{
    const quad cap = 1e10Q;
    quad s = 0;
    for (int i = 0; i < m; ++i) {
        quad r = fun(n, p, dx[i]) - dy[i];
        quad q = r * r;
        s = s + q;
        // A NaN sum compares equal and runs on to the end.
        if (compare(s, cap) == Order::greater) return cap;
    }
    return s;
}
