// How a lot count prints by where it came from: bought or sold by an order (a whole
// count when the units are whole lots), or read back from the broker's positions (a
// decimal number), and what is left after a sale.
#include "shell/lot_qty.h"

#include <gtest/gtest.h>

namespace {

struct Form {
    const char *name;
    LotQty lots;
    const char *text;
};

void PrintTo(const Form &f, std::ostream *os) { *os << f.name; }

class LotText : public ::testing::TestWithParam<Form> {};

TEST_P(LotText, PrintsByItsSource) { EXPECT_EQ(GetParam().lots.text().toStdString(), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(
    Forms, LotText,
    ::testing::Values(
        Form{"Bought", LotQty::whole(4, 65), "4"},
        Form{"FilledUnitsOfWholeLots", LotQty::ofUnits(260, 65), "4"},
        Form{"FilledUnitsOfPartOfALot", LotQty::ofUnits(97, 65), "1.4923076923076923"},
        Form{"NegativeFilledUnitsAreNone", LotQty::ofUnits(-65, 65), "0"},
        Form{"ReadBackWholeLots", LotQty::readBackUnits(65, 65), "1.0"},
        Form{"ReadBackPartOfALot", LotQty::readBackUnits(97, 65), "1.4923076923076923"},
        Form{"HeldAfterAPartFilledSale", LotQty::whole(4, 65).minus(LotQty::ofUnits(65, 65)), "3"},
        Form{"ReadBackHeldAfterAPartFilledSale", LotQty::readBackUnits(195, 65).minus(LotQty::ofUnits(65, 65)),
             "2.0"},
        Form{"HeldAfterASaleTheBrokerLowered", LotQty::whole(4, 65).minus(LotQty::readBackUnits(130, 65)), "2.0"}),
    [](const ::testing::TestParamInfo<Form> &i) { return std::string(i.param.name); });

TEST(LotQty, FilledUnitsAndReadBackUnitsAreTheSameLots) {
    EXPECT_EQ(LotQty::ofUnits(130, 65), LotQty::readBackUnits(130, 65));
    EXPECT_EQ(LotQty::ofUnits(130, 65), LotQty::whole(2, 65));
    EXPECT_FALSE(LotQty::ofUnits(130, 65).readBack);
    EXPECT_TRUE(LotQty::readBackUnits(130, 65).readBack);
}

} // namespace
