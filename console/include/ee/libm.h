// The C library's transcendental maths functions, as the console's toolchain
// gives them to the game and the stand-in.  They are the program's own, built
// from IEEE additions, multiplications, divisions and square roots only, so
// that every build on every host returns the same bits for the same argument:
// a host C library's sinf or atan2 differs between its versions and between
// instruction sets, and a picture or a path that depended on it would too.
//
// Each function is accurate to about one unit in the last place of its float
// result (a few units for doubles with large arguments to pow, exp and the
// trigonometric functions), and follows the C standard's special cases for
// zeros, infinities and NaN.  The float overloads compute in double and round
// once.  Exact operations (sqrt, fabs, floor, fmod, ldexp) are not repeated
// here: the host's are correctly rounded everywhere.
#pragma once

namespace ee {

double sin(double x);
double cos(double x);
double tan(double x);
double asin(double x);
double acos(double x);
double atan(double x);
double atan2(double y, double x);
double hypot(double x, double y);
double exp(double x);
double log(double x);
double log2(double x);
double log10(double x);
double pow(double x, double y);

inline float sin(float x) { return float(sin(double(x))); }
inline float cos(float x) { return float(cos(double(x))); }
inline float tan(float x) { return float(tan(double(x))); }
inline float asin(float x) { return float(asin(double(x))); }
inline float acos(float x) { return float(acos(double(x))); }
inline float atan(float x) { return float(atan(double(x))); }
inline float atan2(float y, float x) { return float(atan2(double(y), double(x))); }
inline float hypot(float x, float y) { return float(hypot(double(x), double(y))); }
inline float exp(float x) { return float(exp(double(x))); }
inline float log(float x) { return float(log(double(x))); }
inline float log2(float x) { return float(log2(double(x))); }
inline float log10(float x) { return float(log10(double(x))); }
inline float pow(float x, float y) { return float(pow(double(x), double(y))); }

// The C names of the float versions.
inline float sinf(float x) { return sin(x); }
inline float cosf(float x) { return cos(x); }
inline float tanf(float x) { return tan(x); }
inline float asinf(float x) { return asin(x); }
inline float acosf(float x) { return acos(x); }
inline float atanf(float x) { return atan(x); }
inline float atan2f(float y, float x) { return atan2(y, x); }
inline float hypotf(float x, float y) { return hypot(x, y); }
inline float expf(float x) { return exp(x); }
inline float logf(float x) { return log(x); }
inline float log2f(float x) { return log2(x); }
inline float log10f(float x) { return log10(x); }
inline float powf(float x, float y) { return pow(x, y); }

}  // namespace ee
