#pragma once
#include "fit/precision.h"

// The model F(x; p) = (a0 p1) (lambda^(p2-1) - lambda^(p2/2+1)), lambda = 1 + x/l0.
// n takes no part in the value; p[0] is p1, p[1] is p2.
quad fun(int n, const quad* p, quad x);
