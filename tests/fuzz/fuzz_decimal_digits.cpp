// The digits of Ew.d and Fw.d on arbitrary 16-byte patterns, against exact
// rational arithmetic. Input: 16 bytes of the quad real (little-endian), one
// byte for d, one byte of flags. Uniform exponents would almost never reach
// the machine-word path of the usual magnitudes, so a flag folds the exponent
// into 2^-128 .. 2^127, and another makes the value subnormal.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "exact.h"
#include "fit/decimal.h"

using exact::u128;

namespace {

[[noreturn]] void fail(const char* what, u128 bits, int d, const std::string& got, const std::string& want)
{
    std::fprintf(stderr, "%s: x = %s, d = %d\n  got  %s\n  want %s\n", what, exact::hex(bits).c_str(), d,
                 got.c_str(), want.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t bytes[18] = {};
    std::memcpy(bytes, data, size < sizeof bytes ? size : sizeof bytes);
    u128 bits;
    std::memcpy(&bits, bytes, 16);
    const uint8_t flags = bytes[17];
    const u128 exponent_mask = static_cast<u128>(0x7FFF) << 112;
    if (flags & 1) {
        const u128 field = 16383 - 128 + (flags >> 2) * 4 + ((bits >> 112) & 3);
        bits = (bits & ~exponent_mask) | (field << 112);
    } else if (flags & 2) {
        bits &= ~exponent_mask;
    }
    const quad x = quad_from_bits(bits);
    if (!exact::is_finite(x)) return 0;

    // Ew.d: d from 1 to 40, into a block of exactly d characters.
    const int d = 1 + bytes[16] % 40;
    char* digits = static_cast<char*>(std::malloc(d));
    const int q = quad_significant_digits(x, d, digits);
    const std::string got(digits, d);
    std::free(digits);
    std::string want;
    int want_q = 0;
    if ((bits << 1) == 0) {
        want.assign(d, '0');
    } else {
        want_q = exact::significant_digits(x, d, &want);
    }
    if (got != want || q != want_q) {
        char g[96], w[96];
        std::snprintf(g, sizeof g, "0.%s x 10^%d", got.c_str(), q);
        std::snprintf(w, sizeof w, "0.%s x 10^%d", want.c_str(), want_q);
        fail("quad_significant_digits", bits, d, g, w);
    }

    // Fw.d: d from 0 to 39.
    const int fd = bytes[16] % 40;
    const std::string fixed = quad_fixed_digits(x, fd);
    const std::string want_fixed = exact::fixed_digits(x, fd);
    if (fixed != want_fixed) fail("quad_fixed_digits", bits, fd, fixed, want_fixed);
    return 0;
}
