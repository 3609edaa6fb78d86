#include "fit/precision.h"

#define MPFR_WANT_FLOAT128 1
#include <mpfr.h>

Order compare(quad a, quad b)
{
    if (a < b) return Order::less;
    if (a > b) return Order::greater;
    return Order::equal;
}

namespace {

// MPFR's exponent range is set here and nowhere else: binary128 has
// 113-bit significands, normal exponents down to 2^-16382 and subnormals
// down to 2^-16494 (MPFR counts exponents for significands in [1/2, 1)).
struct Binary128Range {
    Binary128Range()
    {
        mpfr_set_emin(-16493);
        mpfr_set_emax(16384);
    }
};
const Binary128Range binary128_range;

bool tiny_exponent(quad x, quad y)
{
    const quad two_m126 = 0x1p-126Q;
    quad ay = y < 0 ? -y : y;
    return x > 0 && x <= 0x1.ffffffffffffffffffffffffffffp16383Q && ay < two_m126;
}

} // namespace

quad power_mpfr(quad x, quad y)
{
    if (tiny_exponent(x, y)) return 1;
    mpfr_t mx, my, mr;
    mpfr_inits2(113, mx, my, mr, static_cast<mpfr_ptr>(nullptr));
    mpfr_set_float128(mx, x, MPFR_RNDN);
    mpfr_set_float128(my, y, MPFR_RNDN);
    int t = mpfr_pow(mr, mx, my, MPFR_RNDN);
    mpfr_subnormalize(mr, t, MPFR_RNDN);
    quad r = mpfr_get_float128(mr, MPFR_RNDN);
    mpfr_clears(mx, my, mr, static_cast<mpfr_ptr>(nullptr));
    return r;
}

quad power(quad x, quad y)
{
    return power_mpfr(x, y);
}
