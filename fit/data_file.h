#pragma once
#include "fit/precision.h"

// The measurements in file order: x in dx, observed y in dy, and the fitted
// model values in res (filled after the minimisation).
struct DataSet {
    int m;
    quad* dx;
    quad* dy;
    quad* res;
};

// Reads the data file named by the 20 characters of cdat: a counting pass,
// the allocation of the three arrays at that length, a reading pass.
DataSet read_data_file(const char* cdat);
