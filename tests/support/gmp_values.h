// GMP integers and rationals that clear themselves, and 128-bit integers in
// and out of them: what the exact reference checks of the tests share.
#pragma once
#include <gmp.h>

namespace gmp {

using u128 = unsigned __int128;

struct Z {
    mpz_t v;
    Z() { mpz_init(v); }
    ~Z() { mpz_clear(v); }
    Z(const Z&) = delete;
    Z& operator=(const Z&) = delete;
};

struct Q {
    mpq_t v;
    Q() { mpq_init(v); }
    ~Q() { mpq_clear(v); }
    Q(const Q&) = delete;
    Q& operator=(const Q&) = delete;
};

inline void set_u128(mpz_t z, u128 x)
{
    mpz_set_ui(z, 0);
    for (int shift = 96; shift >= 0; shift -= 32) {
        mpz_mul_2exp(z, z, 32);
        mpz_add_ui(z, z, static_cast<unsigned long>((x >> shift) & 0xFFFFFFFFu));
    }
}

// The low 128 bits of a non-negative z.
inline u128 get_u128(const mpz_t z)
{
    Z t;
    mpz_set(t.v, z);
    u128 x = 0;
    for (int shift = 0; shift < 128; shift += 32) {
        x |= static_cast<u128>(mpz_fdiv_ui(t.v, 1ul << 32)) << shift;
        mpz_fdiv_q_2exp(t.v, t.v, 32);
    }
    return x;
}

} // namespace gmp
