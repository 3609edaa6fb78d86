// Module para: the model constants, set once from the control file.
#pragma once
#include "fit/precision.h"

namespace para {
extern quad a0; // scale factor of the model
extern quad l0; // divisor of x in lambda = 1 + x / l0
}
