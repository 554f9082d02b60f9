#include "shell/numbers.h"

#include <gtest/gtest.h>

TEST(Numbers, FloorTickKeepsPricesOnTheTickDespiteBinaryError) {
    struct Case { double in, out; };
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
    EXPECT_DOUBLE_EQ(Num::round2(0.125), 0.12);
    EXPECT_DOUBLE_EQ(Num::round2(0.375), 0.38);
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
    EXPECT_EQ(Num::echo(0.0), "0.0");
    EXPECT_EQ(Num::echo(5.0), "5.00");
    EXPECT_EQ(Num::echo(24510.456), "24510.46");
    double v = -1;
    EXPECT_TRUE(Num::parse(" 12.5 ", &v));
    EXPECT_EQ(v, 12.5);
    EXPECT_FALSE(Num::parse("12a", &v));
    EXPECT_FALSE(Num::parse("", &v));
    EXPECT_FALSE(Num::parse("nan", &v));
}
