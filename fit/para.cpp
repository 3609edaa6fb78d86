/*
 * Storage for the two constants fun reads on every call, zero until set.
 */
#include "fit/para.h"

namespace para {
quad a0 = 0;
quad l0 = 0;
}
