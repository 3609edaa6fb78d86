#pragma once
#include "fit/precision.h"

// The evaluation count and the final simplex, on standard output and then in
// "sim.erg".
void final_report(int nfunk, const quad* p, const quad* y, int n);
