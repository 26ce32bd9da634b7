#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <limits>
#include <random>

#include <ee/libm.h>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Distance in units of the float's last place at the true value (counted in
// doubles: the stand-in flushes float denormals to zero).
double FloatUlps(float got, double truth)
{
    const double step = std::ldexp(1.0, std::max(std::ilogb(truth), -126) - 23);
    return std::fabs(double(got) - truth) / step;
}

TEST(Libm, KnownAnglesAndValues)
{
    EXPECT_DOUBLE_EQ(ee::sin(kPi / 6), 0.5);
    EXPECT_DOUBLE_EQ(ee::cos(kPi / 3), 0.5);
    EXPECT_DOUBLE_EQ(ee::tan(kPi / 4), 1.0);
    EXPECT_DOUBLE_EQ(ee::sin(-kPi / 2), -1.0);
    EXPECT_NEAR(ee::sin(kPi), 0.0, 1e-15);
    EXPECT_DOUBLE_EQ(ee::asin(0.5), kPi / 6);
    EXPECT_DOUBLE_EQ(ee::acos(-1.0), kPi);
    EXPECT_DOUBLE_EQ(ee::atan(1.0), kPi / 4);
    EXPECT_DOUBLE_EQ(ee::atan2(-1.0, -1.0), -3 * kPi / 4);
    EXPECT_DOUBLE_EQ(ee::hypot(3e300, 4e300), 5e300);
    EXPECT_DOUBLE_EQ(ee::exp(1.0), 2.718281828459045);
    EXPECT_DOUBLE_EQ(ee::log(2.718281828459045), 1.0);
    EXPECT_EQ(ee::log2(1024.0), 10.0);
    EXPECT_EQ(ee::log2(0.125), -3.0);
    EXPECT_DOUBLE_EQ(ee::log10(1000.0), 3.0);
    EXPECT_EQ(ee::pow(2.0, 10.0), 1024.0);
    EXPECT_EQ(ee::pow(-2.0, 3.0), -8.0);
    EXPECT_DOUBLE_EQ(ee::pow(16.0, 0.25), 2.0);
    EXPECT_EQ(ee::powf(0.5f, -2.0f), 4.0f);
}

// The cases the C standard fixes for zeros, infinities and NaN.
TEST(Libm, SpecialCasesFollowTheStandard)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(std::isnan(ee::sin(kInf)));
    EXPECT_TRUE(std::isnan(ee::asin(1.5)));
    EXPECT_TRUE(std::signbit(ee::atan2(-0.0, 1.0)));
    EXPECT_DOUBLE_EQ(ee::atan2(0.0, -0.0), kPi);
    EXPECT_DOUBLE_EQ(ee::atan2(-0.0, -1.0), -kPi);
    EXPECT_DOUBLE_EQ(ee::atan2(1.0, 0.0), kPi / 2);
    EXPECT_DOUBLE_EQ(ee::atan2(kInf, -kInf), 3 * kPi / 4);
    EXPECT_EQ(ee::hypot(nan, kInf), kInf);
    EXPECT_EQ(ee::exp(-kInf), 0.0);
    EXPECT_EQ(ee::exp(1000.0), kInf);
    EXPECT_EQ(ee::log(0.0), -kInf);
    EXPECT_TRUE(std::isnan(ee::log(-1.0)));
    EXPECT_EQ(ee::pow(nan, 0.0), 1.0);
    EXPECT_EQ(ee::pow(1.0, nan), 1.0);
    EXPECT_EQ(ee::pow(-0.0, -3.0), -kInf);
    EXPECT_EQ(ee::pow(-1.0, kInf), 1.0);
    EXPECT_EQ(ee::pow(0.5, kInf), 0.0);
    EXPECT_EQ(ee::pow(-kInf, 3.0), -kInf);
    EXPECT_TRUE(std::isnan(ee::pow(-2.0, 0.5)));
}

// Over a sweep of arguments every float result lies within one unit in the
// last place of the true value (the host's double functions are the truth:
// their error is a billionth of a float's).
TEST(Libm, FloatResultsWithinOneUnitOfTheTruth)
{
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> wide(-200.0f, 200.0f), unit(-1.0f, 1.0f), positive(1e-6f, 1e4f);
    double worst = 0.0;
    for (int i = 0; i < 20000; ++i) {
        const float x = wide(gen), y = wide(gen), u = unit(gen), p = positive(gen);
        const double results[][2] = {
            {ee::sinf(x), std::sin(double(x))},
            {ee::cosf(x), std::cos(double(x))},
            {ee::tanf(x), std::tan(double(x))},
            {ee::asinf(u), std::asin(double(u))},
            {ee::acosf(u), std::acos(double(u))},
            {ee::atan2f(y, x), std::atan2(double(y), double(x))},
            {ee::hypotf(x, y), std::hypot(double(x), double(y))},
            {ee::expf(x / 4), std::exp(double(x / 4))},
            {ee::logf(p), std::log(double(p))},
            {ee::log2f(p), std::log2(double(p))},
            {ee::powf(p, u * 8), std::pow(double(p), double(u * 8))},
        };
        for (const auto& r : results)
            worst = std::max(worst, FloatUlps(float(r[0]), r[1]));
    }
    EXPECT_LE(worst, 1.0);
}

}  // namespace
