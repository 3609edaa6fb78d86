#pragma once
#include "fit/data_file.h"

// Sets x to the best vertex (row 1 of p), fills res with the model values,
// prints the coefficient of determination and writes "plot.dat".
void goodness_of_fit(quad* x, const quad* p, int n, const DataSet& data);
