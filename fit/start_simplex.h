#pragma once
#include "fit/data_file.h"

// Evaluates the starting point (row 1 of p, also in x), prints its value, and
// builds and evaluates vertex i+1 as the starting point with coordinate i
// multiplied by 1 + step. x is left holding the last vertex.
void start_simplex(quad* p, quad* x, quad* y, int n, quad step, const DataSet& data);
