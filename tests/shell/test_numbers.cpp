/*
 * Pins the Num helpers that round prices and amounts and turn them into text and back. Fixed cases
 * show the intended results for ticks, ties and number formats. For round2 and round0 a wider test
 * takes printf and strtod as the reference and compares them over listed and generated values,
 * sign included. The tests share no state.
 */
#include "shell/numbers.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <iomanip>
#include <limits>
#include <vector>

TEST(Numbers, FloorTickKeepsPricesOnTheTickDespiteBinaryError) {
    struct Case { double in, out; };
    // The tick is 0.05. In binary, 1.15 / 0.05 comes out just below 23, so a plain floor would
    // give 22 ticks, or 1.10. Prices really between ticks still go down: 102.349 becomes 102.3.
    const Case cases[] = {
        {1.15, 1.15}, {4.35, 4.35}, {1.17, 1.15}, {1.1999, 1.15}, {0.04, 0.0},
        {0.05, 0.05}, {102.349, 102.3}, {57.0, 57.0}, {0.1, 0.1}, {10.45, 10.45},
    };
    for (const Case &c : cases)
        EXPECT_DOUBLE_EQ(Num::floorTick(c.in), c.out) << c.in;
}

TEST(Numbers, RoundingIsHalfToEvenOnTheExactBinaryValue) {
    EXPECT_EQ(Num::round0(2.5), 2.0);
    EXPECT_EQ(Num::round0(3.5), 4.0);
    EXPECT_EQ(Num::round0(-2.5), -2.0);
    // 2.675 is stored just below 2.675, so it rounds down.
    EXPECT_DOUBLE_EQ(Num::round2(2.675), 2.67);
    // 0.125 and 0.375 are stored exactly, so both are true ties and go to the even last digit:
    // 0.12 and 0.38.
    EXPECT_DOUBLE_EQ(Num::round2(0.125), 0.12);
    EXPECT_DOUBLE_EQ(Num::round2(0.375), 0.38);
}

TEST(Numbers, RoundingAgreesWithPrintfAndStrtodEverywhere) {
    // The rounding is done without formatting text; "%.2f" (and "%.0f") read back by
    // strtod is the rule. Ties exactly on the binary value, values a hair beside them,
    // prices, money, negative values, zeros and the ends of the fast range.
    const auto viaText = [](double x, int places) {
        // The largest double prints with 309 digits before the point, so 400 characters hold it
        // with sign, point and two decimals.
        char buf[400];
        std::snprintf(buf, sizeof buf, "%.*f", places, x);
        return std::strtod(buf, nullptr);
    };
    std::vector<double> values = {0.0, -0.0, 0.005, 0.015, 0.025, 0.125, 0.375, 2.675, 1.005, 1.015, 1e-300,
                                  0.004999999999999999, 99999999.995, 4503599627370495.5, 1e13, 9.999999999999e12,
                                  -9.999999999999e12, 1e14, 2.5, 3.5, 0.5, 1.5, -0.5, -1.5,
                                  std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    // A fixed seed gives the same values in each run, so a failure can be repeated. The unsigned
    // arithmetic wraps on overflow by definition.
    unsigned seed = 12345;
    const auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 40000; ++i) {
        const double cents = static_cast<double>(next() % 100000000) / 8.0;  // many exact ties in there
        values.push_back(cents / 100.0);
        values.push_back(-cents / 100.0);
        values.push_back(std::nextafter(cents / 100.0, 1e300));
        values.push_back(std::nextafter(cents / 100.0, -1e300));
        values.push_back(static_cast<double>(next()) * 1e-3 + static_cast<double>(next() % 7) * 1e7);
    }
    for (double x : values) {
        const double two = Num::round2(x), whole = Num::round0(x);
        const double twoText = viaText(x, 2), wholeText = viaText(x, 0);
        // The sign bit is compared separately because 0.0 == -0.0 is true: -0.001 has to round to
        // negative zero, as the printed "-0.00" reads back.
        ASSERT_TRUE(two == twoText && std::signbit(two) == std::signbit(twoText)) << std::setprecision(17) << x;
        ASSERT_TRUE(whole == wholeText && std::signbit(whole) == std::signbit(wholeText)) << std::setprecision(17) << x;
    }
    // NaN equals nothing, itself included, so it would fail the comparison in the loop and is
    // checked here.
    EXPECT_TRUE(std::isnan(Num::round2(std::nan(""))));
}

TEST(Numbers, ShortestFormReadsBackWithDotZeroOnWholeValues) {
    struct Case { double in; const char *out; };
    const Case cases[] = {
        {57.0, "57.0"}, {0.05, "0.05"}, {25.0, "25.0"}, {0.55, "0.55"}, {24500.0, "24500.0"},
        {0.1 + 0.2, "0.30000000000000004"}, {-3.5, "-3.5"}, {1e-06, "1e-06"}, {0.0001, "0.0001"},
        {1e16, "1e+16"}, {123456789012345.0, "123456789012345.0"}, {0.0, "0.0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(Num::shortest(c.in).toStdString(), c.out);
}

TEST(Numbers, EchoAndParse) {
    // Zero keeps a short form of its own, while other values get two decimals.
    EXPECT_EQ(Num::echo(0.0), "0.0");
    EXPECT_EQ(Num::echo(5.0), "5.00");
    EXPECT_EQ(Num::echo(24510.456), "24510.46");
    double v = -1;
    EXPECT_TRUE(Num::parse(" 12.5 ", &v));
    EXPECT_EQ(v, 12.5);
    EXPECT_FALSE(Num::parse("12a", &v));
    EXPECT_FALSE(Num::parse("", &v));
    // strtod would accept this word as a number, but a price field must not.
    EXPECT_FALSE(Num::parse("nan", &v));
}
