// Forced into every fuzz build (-include): clang 14 knows __float128 but not
// GCC's quad builtins that fit/precision.h and the readers and writers use.
// Both stand for the binary64 value widened, which is exact for these two.
#pragma once
#if defined(__clang__)
#if !__has_builtin(__builtin_nanq)
#define __builtin_nanq(s) (static_cast<__float128>(__builtin_nan(s)))
#endif
#if !__has_builtin(__builtin_infq)
#define __builtin_infq() (static_cast<__float128>(__builtin_inf()))
#endif
#endif
