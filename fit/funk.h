#pragma once
#include "fit/precision.h"

// The objective: the sum of squared residuals over the m data points in file
// order, exactly 10^10 as soon as the running sum exceeds 10^10.
quad funk(const quad* p, int n, const quad* dx, const quad* dy, int m);
