// Tables of the fast binary128 power in fit/precision.cpp. The data in
// fit/pow_table.cpp is written by tools/pow_table (MPFR at 512 bits), which
// also checks the reduction bounds that the error analysis relies on.
#pragma once
#include <cstdint>

namespace pow_table {

// A fixed-point number in 64-bit limbs, least significant first.
struct Limbs { uint64_t w[3]; };

// log2, reduction stage 1, indexed by the 9 mantissa bits after the leading
// one of m in [1, 2). r = r12 / 2^12 is close to 1/m; z1 = m r - 1 is exact.
// From index half_from on, m is taken as 2 (m/2), so the exponent grows by
// one and l = -log2(2r); below it l = -log2(r). l is two's complement at
// 2^-192, rounded to nearest. Entry 0 has r = 1 and the last r = 1/2, so
// l = 0 for both: x near 1 reaches the polynomial with nothing added.
constexpr int stage1_bits = 9;
constexpr int stage1_size = 1 << stage1_bits;
constexpr int half_from = 212;  // 1 + 212/512 is just below sqrt(2)
struct Stage1 { Limbs l; int64_t r12; };
extern const Stage1 log_stage1[stage1_size];

// log2, reduction stage 2, indexed by j + stage2_mid with j = round(z1 2^17).
// r = 1 + s18 / 2^18 is close to 1/(1 + j 2^-17); z2 = (1 + z1) r - 1 is
// exact. l = -log2(r), two's complement at 2^-192, rounded to nearest; j = 0
// has s18 = 0 and l = 0.
constexpr int stage2_mid = 256;
constexpr int stage2_size = 2 * stage2_mid + 1;
struct Stage2 { Limbs l; int64_t s18; };
extern const Stage2 log_stage2[stage2_size];

// log2(1 + z) = z (c0 + c1 z + ... + c8 z^8) for |z| < 2^-17.4:
// c_k = (-1)^k / ((k+1) ln 2), stored as |c_k| at 2^-191, rounded to nearest.
constexpr int log_degree = 8;
extern const Limbs log_poly[log_degree + 1];

// 2^f = 2^(a/2^8) 2^(b/2^16) 2^g, g in [0, 2^-16): the two table factors at
// 2^-191 and the coefficients (ln 2)^k / k! at 2^-191, all rounded down.
constexpr int exp_bits = 8;
constexpr int exp_size = 1 << exp_bits;
extern const Limbs exp_hi[exp_size];
extern const Limbs exp_lo[exp_size];
constexpr int exp_degree = 8;
extern const Limbs exp_poly[exp_degree + 1];

} // namespace pow_table
