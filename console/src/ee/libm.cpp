// The maths functions of ee/libm.h.  Every result is computed with IEEE double
// operations in a fixed order (the build forbids contraction into fused
// multiply-adds), so the bits depend on nothing but the argument.
//
// The method is the textbook one throughout: reduce the argument exactly into a
// small interval around zero, sum a Taylor series long enough that its
// truncation error is far below a double's last place, and undo the reduction.
#include "ee/libm.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ee {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr double kPi = 3.141592653589793;
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kTwoOverPi = 0.6366197723675814;
// pi/2 in three parts: the first two carry 33 significant bits each, so that k
// times either is exact for any k below 2^20 and the reduced argument keeps
// nearly all of its bits when x lies close to a multiple of pi/2.
constexpr double kHalfPi1 = 0x1.921fb544p+0;
constexpr double kHalfPi2 = 0x1.0b4611a6p-34;
constexpr double kHalfPi3 = 0x1.3198a2e037073p-69;
// ln 2 in two parts, the first exact when multiplied by any exponent.
constexpr double kLn2Hi = 0x1.62e42ffp-1;
constexpr double kLn2Lo = -4.2009150726810846e-11;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kInvLn2 = 1.4426950408889634;
constexpr double kInvLn10 = 0.4342944819032518;
constexpr double kLog10Of2 = 0.3010299956639812;
constexpr double kSqrtHalf = 0.7071067811865476;

// The integer nearest x, halves away from zero (no dependence on the rounding
// mode).
double Nearest(double x)
{
    return x < 0.0 ? -std::floor(0.5 - x) : std::floor(x + 0.5);
}

bool IsOddInteger(double y)
{
    if (std::fabs(y) >= 9007199254740992.0)  // 2^53: every such double is even
        return false;
    return std::floor(y) == y && std::fmod(y, 2.0) != 0.0;
}

// sin r and cos r for |r| <= pi/4 by their Taylor series; the first omitted
// term is below 1e-22.
double SinKernel(double r)
{
    const double z = r * r;
    double p = 1.0 / 19.0 / 18.0;
    for (int n = 17; n >= 3; n -= 2)
        p = 1.0 / (n * (n - 1.0)) * (1.0 - z * p);
    // p now holds 1/6 - z/120 + ..., grouped so each step costs one division.
    return r - r * z * p;
}

double CosKernel(double r)
{
    const double z = r * r;
    double p = 1.0 / 20.0 / 19.0;
    for (int n = 18; n >= 4; n -= 2)
        p = 1.0 / (n * (n - 1.0)) * (1.0 - z * p);
    // cos r = 1 - z/2 (1 - z/12 (1 - z/30 ...)), p being the inner 1/12 (...).
    return 1.0 - z * (0.5 - 0.5 * z * p);
}

// x = r + k pi/2 with |r| <= about pi/4; returns r and k modulo 4.
double ReduceHalfPi(double x, int* quadrant)
{
    if (std::fabs(x) <= kQuarterPi) {
        *quadrant = 0;
        return x;
    }
    const double k = Nearest(x * kTwoOverPi);
    // Arguments past 2^20 pi/2 lose the exactness of the products but stay
    // deterministic; the game never turns that far.
    const double r = ((x - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    const double m = std::fmod(k, 4.0);
    *quadrant = int(m < 0.0 ? m + 4.0 : m);
    return r;
}

// sin(r + q pi/2) for |r| <= about pi/4.
double SinOfQuadrant(double r, int q)
{
    switch (q & 3) {
    case 0: return SinKernel(r);
    case 1: return CosKernel(r);
    case 2: return -SinKernel(r);
    default: return -CosKernel(r);
    }
}

// atan x for |x| <= 1: two half-angle steps bring x below tan(pi/16), where
// twelve terms of the series suffice.
double AtanUnit(double x)
{
    for (int i = 0; i < 2; ++i)
        x = x / (1.0 + std::sqrt(1.0 + x * x));
    const double z = x * x;
    double p = 1.0 / 25.0;
    for (int n = 23; n >= 3; n -= 2)
        p = 1.0 / n - z * p;
    return 4.0 * (x - x * z * p);
}

// log m for m in [sqrt(1/2), sqrt(2)) through s = (m-1)/(m+1), |s| <= 0.172:
// log m = 2 (s + s^3/3 + s^5/5 + ...).
double LogKernel(double m)
{
    const double s = (m - 1.0) / (m + 1.0);
    const double z = s * s;
    double p = 1.0 / 23.0;
    for (int n = 21; n >= 3; n -= 2)
        p = 1.0 / n + z * p;
    return 2.0 * (s + s * z * p);
}

// x = m 2^e with m in [sqrt(1/2), sqrt(2)), for finite positive x.
double SplitLog(double x, int* e)
{
    double m = std::frexp(x, e);
    if (m < kSqrtHalf) {
        m *= 2.0;
        --*e;
    }
    return m;
}

}  // namespace

double sin(double x)
{
    if (!std::isfinite(x))
        return kNaN;
    int q = 0;
    const double r = ReduceHalfPi(x, &q);
    return SinOfQuadrant(r, q);
}

// cos x = sin(x + pi/2): one quadrant on.
double cos(double x)
{
    if (!std::isfinite(x))
        return kNaN;
    int q = 0;
    const double r = ReduceHalfPi(x, &q);
    return SinOfQuadrant(r, q + 1);
}

double tan(double x)
{
    if (!std::isfinite(x))
        return kNaN;
    int q = 0;
    const double r = ReduceHalfPi(x, &q);
    const double s = SinKernel(r), c = CosKernel(r);
    return (q & 1) ? -c / s : s / c;
}

double atan(double x)
{
    if (std::isnan(x))
        return x;
    const double a = std::fabs(x);
    double t;
    if (a <= 1.0)
        t = AtanUnit(a);
    else if (a == kInf)
        t = kHalfPi;
    else
        t = kHalfPi - AtanUnit(1.0 / a);
    return x < 0.0 ? -t : (a == 0.0 ? x : t);
}

double atan2(double y, double x)
{
    if (std::isnan(x) || std::isnan(y))
        return x + y;
    const bool yneg = std::signbit(y);
    double t;
    if (y == 0.0) {
        t = std::signbit(x) ? kPi : 0.0;
    } else if (x == 0.0) {
        t = kHalfPi;
    } else if (std::isinf(x)) {
        if (std::isinf(y))
            t = x > 0.0 ? kQuarterPi : 3.0 * kQuarterPi;
        else
            t = x > 0.0 ? 0.0 : kPi;
    } else if (std::isinf(y)) {
        t = kHalfPi;
    } else {
        const double ax = std::fabs(x), ay = std::fabs(y);
        // The smaller over the larger keeps the quotient in [0, 1], where it
        // neither overflows nor loses the series' range.
        const double a = ay <= ax ? AtanUnit(ay / ax) : kHalfPi - AtanUnit(ax / ay);
        t = x > 0.0 ? a : kPi - a;
    }
    return yneg ? -t : t;
}

double asin(double x)
{
    if (std::isnan(x) || std::fabs(x) > 1.0)
        return kNaN;
    if (x == 0.0)
        return x;
    return atan2(x, std::sqrt((1.0 - x) * (1.0 + x)));
}

double acos(double x)
{
    if (std::isnan(x) || std::fabs(x) > 1.0)
        return kNaN;
    return atan2(std::sqrt((1.0 - x) * (1.0 + x)), x);
}

double hypot(double x, double y)
{
    if (std::isinf(x) || std::isinf(y))
        return kInf;
    if (std::isnan(x) || std::isnan(y))
        return kNaN;
    x = std::fabs(x);
    y = std::fabs(y);
    const double big = x > y ? x : y;
    if (big == 0.0)
        return 0.0;
    // Scaling by a power of two is exact and keeps the squares in range.
    const int e = std::ilogb(big);
    x = std::ldexp(x, -e);
    y = std::ldexp(y, -e);
    return std::ldexp(std::sqrt(x * x + y * y), e);
}

double exp(double x)
{
    if (std::isnan(x))
        return x;
    if (x > 709.8)
        return kInf;
    if (x < -745.2)
        return 0.0;
    const double k = Nearest(x * kInvLn2);
    const double r = (x - k * kLn2Hi) - k * kLn2Lo;  // |r| <= 0.35
    double p = 1.0;
    for (int n = 16; n >= 1; --n)
        p = 1.0 + r * p / n;
    return std::ldexp(p, int(k));
}

namespace {

// The logarithms that need no kernel: of a not-a-number, infinity, a
// negative number and zero.
bool LogEdge(double x, double& r)
{
    if (std::isnan(x) || x == kInf)
        r = x;
    else if (x < 0.0)
        r = kNaN;
    else if (x == 0.0)
        r = -kInf;
    else
        return false;
    return true;
}

}  // namespace

double log(double x)
{
    double r;
    if (LogEdge(x, r))
        return r;
    int e = 0;
    const double m = SplitLog(x, &e);
    return (e * kLn2Hi + LogKernel(m)) + e * kLn2Lo;
}

double log2(double x)
{
    double r;
    if (LogEdge(x, r))
        return r;
    int e = 0;
    const double m = SplitLog(x, &e);
    // A power of two has m == 1 and gives its exponent exactly.
    return e + LogKernel(m) * kInvLn2;
}

double log10(double x)
{
    double r;
    if (LogEdge(x, r))
        return r;
    int e = 0;
    const double m = SplitLog(x, &e);
    return e * kLog10Of2 + LogKernel(m) * kInvLn10;
}

double pow(double x, double y)
{
    if (y == 0.0 || x == 1.0)
        return 1.0;
    if (std::isnan(x) || std::isnan(y))
        return x + y;
    const bool odd = IsOddInteger(y);
    if (x == 0.0) {
        if (y < 0.0)
            return odd ? std::copysign(kInf, x) : kInf;
        return odd ? x : 0.0;
    }
    if (std::isinf(y)) {
        const double ax = std::fabs(x);
        if (ax == 1.0)
            return 1.0;
        return (ax > 1.0) == (y > 0.0) ? kInf : 0.0;
    }
    if (std::isinf(x)) {
        if (x > 0.0)
            return y > 0.0 ? kInf : 0.0;
        const double mag = y > 0.0 ? kInf : 0.0;
        return odd ? -mag : mag;
    }
    const bool integer = std::floor(y) == y;
    if (x < 0.0 && !integer)
        return kNaN;
    // Small integer powers by repeated squaring: 2^3 is 8, not a neighbour.
    if (integer && std::fabs(y) <= 64.0) {
        unsigned n = unsigned(std::fabs(y));
        double base = x, result = 1.0;
        while (n != 0) {
            if (n & 1)
                result *= base;
            base *= base;
            n >>= 1;
        }
        return y < 0.0 ? 1.0 / result : result;
    }
    const double mag = exp(y * log(std::fabs(x)));
    return x < 0.0 && odd ? -mag : mag;
}

}  // namespace ee
