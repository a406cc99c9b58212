/* The C library's <math.h> as far as the modules and the C++ headers
   (libc++'s <cmath>) need it: every C99 function, its float and long double
   forms, and the classification macros on the compiler's builtins. */
#ifndef TESSEL_DARWIN_MATH_H
#define TESSEL_DARWIN_MATH_H
/* float_t and double_t are exactly float and double, the pairing C uses when each expression is
   evaluated in its operands' own type. */
typedef float float_t;
typedef double double_t;
#define HUGE_VAL __builtin_huge_val()
#define HUGE_VALF __builtin_huge_valf()
#define HUGE_VALL __builtin_huge_vall()
#define INFINITY __builtin_inff()
/* C99 gives NAN type float; a quiet NaN converts to any wider floating type and stays a NaN. */
#define NAN __builtin_nanf("")
/* These five values only need to be distinct; fpclassify below maps each class of the builtin onto
   one of them. */
#define FP_NAN 1
#define FP_INFINITE 2
#define FP_ZERO 3
#define FP_NORMAL 4
#define FP_SUBNORMAL 5
/* Both equal INT_MIN, written as -2147483647 - 1 because 2147483648 does not fit an int, so
   -2147483648 would have type long. */
#define FP_ILOGB0 (-2147483647 - 1)
#define FP_ILOGBNAN (-2147483647 - 1)
#define MATH_ERRNO 1
#define MATH_ERREXCEPT 2
/* The value 2 is MATH_ERREXCEPT alone: math errors raise floating-point exceptions and do not set
   errno. */
#define math_errhandling 2
/* The builtin takes its results in the order NaN, infinite, normal, subnormal, zero, then the
   value, which is not the numeric order of the FP_ constants. */
#define fpclassify(x) __builtin_fpclassify(FP_NAN, FP_INFINITE, FP_NORMAL, FP_SUBNORMAL, FP_ZERO, x)
#define isfinite(x) __builtin_isfinite(x)
/* __builtin_isinf_sign gives -1 for negative infinity, 1 for positive and 0 otherwise, so both
   infinities still test true. */
#define isinf(x) __builtin_isinf_sign(x)
#define isnan(x) __builtin_isnan(x)
#define isnormal(x) __builtin_isnormal(x)
#define signbit(x) __builtin_signbit(x)
/* These quiet comparisons give false when either side is a NaN (isunordered gives true) and raise
   no invalid exception. */
#define isgreater(x, y) __builtin_isgreater(x, y)
#define isgreaterequal(x, y) __builtin_isgreaterequal(x, y)
#define isless(x, y) __builtin_isless(x, y)
#define islessequal(x, y) __builtin_islessequal(x, y)
#define islessgreater(x, y) __builtin_islessgreater(x, y)
#define isunordered(x, y) __builtin_isunordered(x, y)
#ifdef __cplusplus
extern "C" {
#endif
/* TESSEL_M1(cos) declares cos, cosf and cosl; each declaration ends in its own semicolon, so uses
   of the macros need no separator between them. */
#define TESSEL_M1(n) double n(double); float n##f(float); long double n##l(long double);
#define TESSEL_M2(n) double n(double, double); float n##f(float, float); long double n##l(long double, long double);
TESSEL_M1(acos) TESSEL_M1(asin) TESSEL_M1(atan) TESSEL_M2(atan2) TESSEL_M1(ceil) TESSEL_M1(cos)
TESSEL_M1(cosh) TESSEL_M1(exp) TESSEL_M1(fabs) TESSEL_M1(floor) TESSEL_M2(fmod) TESSEL_M1(log)
TESSEL_M1(log10) TESSEL_M2(pow) TESSEL_M1(sin) TESSEL_M1(sinh) TESSEL_M1(sqrt) TESSEL_M1(tan)
TESSEL_M1(tanh) TESSEL_M1(acosh) TESSEL_M1(asinh) TESSEL_M1(atanh) TESSEL_M1(cbrt) TESSEL_M2(copysign)
TESSEL_M1(erf) TESSEL_M1(erfc) TESSEL_M1(exp2) TESSEL_M1(expm1) TESSEL_M2(fdim) TESSEL_M2(fmax)
TESSEL_M2(fmin) TESSEL_M2(hypot) TESSEL_M1(lgamma) TESSEL_M1(log1p) TESSEL_M1(log2) TESSEL_M1(logb)
TESSEL_M1(nearbyint) TESSEL_M2(nextafter) TESSEL_M2(remainder) TESSEL_M1(rint) TESSEL_M1(round)
TESSEL_M1(tgamma) TESSEL_M1(trunc)
#undef TESSEL_M1
#undef TESSEL_M2
double fma(double, double, double); float fmaf(float, float, float); long double fmal(long double, long double, long double);
/* Functions whose arguments mix floating and integer types do not fit either macro and are
   declared by hand, still in all three forms. */
double frexp(double, int *); float frexpf(float, int *); long double frexpl(long double, int *);
double ldexp(double, int); float ldexpf(float, int); long double ldexpl(long double, int);
double modf(double, double *); float modff(float, float *); long double modfl(long double, long double *);
int ilogb(double); int ilogbf(float); int ilogbl(long double);
long lrint(double); long lrintf(float); long lrintl(long double);
long long llrint(double); long long llrintf(float); long long llrintl(long double);
long lround(double); long lroundf(float); long lroundl(long double);
long long llround(double); long long llroundf(float); long long llroundl(long double);
double nan(const char *); float nanf(const char *); long double nanl(const char *);
/* The second argument is long double in all three forms. */
double nexttoward(double, long double); float nexttowardf(float, long double); long double nexttowardl(long double, long double);
double remquo(double, double, int *); float remquof(float, float, int *); long double remquol(long double, long double, int *);
double scalbln(double, long); float scalblnf(float, long); long double scalblnl(long double, long);
double scalbn(double, int); float scalbnf(float, int); long double scalbnl(long double, int);
#ifdef __cplusplus
}
#endif
#endif
