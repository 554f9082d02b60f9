// The lot estimate on the ladder captions.
#include "entry/entry_env.h"
#include "entry/lot_estimate.h"

namespace {

class LotEstimate : public EntryShell {
protected:
    void SetUp() override {
        EntryShell::SetUp();
        if (HasFatalFailure())
            return;
        // 2 % of 100000; the underlying at 22050.
        for (Leg l : ALL_LEGS) {
            JOL->mkt[l].Und_Value = 22050.0;
            GUI->leg[l].G_Value = 22030.0;  // calls: 20 points
            GUI->leg[l].I_Value = 22075.0;  // puts: 25 points
        }
        JOL->CE_ITM_ASK = 150.0, JOL->CE_ITM_DELTA = 0.5;  // 650 a lot: 3 by risk, 10 by premium
        JOL->CE_ATM_ASK = 20.0, JOL->CE_ATM_DELTA = 0.05;  // 65 a lot: 30 by risk, 76 by premium
        JOL->CE_OTM_ASK = 400.0, JOL->CE_OTM_DELTA = 0.1;  // 130 a lot: 15 by risk, 3 by premium
        JOL->PE_OTM_ASK = 100.0, JOL->PE_OTM_DELTA = 0.4;  // 650 a lot: 3
        JOL->PE_ATM_ASK = 120.0, JOL->PE_ATM_DELTA = 0.5;  // 812.5 a lot: 2
        JOL->PE_ITM_ASK = 140.0, JOL->PE_ITM_DELTA = 0.6;  // 975 a lot: 2
    }
    QStringList captions() const {
        QStringList out;
        for (const char *c : {"A2", "A3", "A4", "G2", "G3", "G4"})
            out << txt(c);
        return out;
    }
};

} // namespace

TEST_F(LotEstimate, CountsByRiskPremiumAndFreezeLimit) {
    Lot_Estimate(NF);
    EXPECT_EQ(captions(), (QStringList{"ITM (03)", "ATM (27)", "OTM (03)", "OTM (03)", "ATM (02)", "ITM (02)"}));
    // SENSEX (lot 20, limit 50): 2000 / (20 x 20 x 0.05) = 100 by risk, 250 by premium.
    Lot_Estimate(SNX);
    EXPECT_EQ(txt("A3"), "ATM (50)");
}

TEST_F(LotEstimate, AnUnusableSideShowsZerosWhileTheOtherIsCounted) {
    GUI->leg[NF].G_Value = 0.0;
    Lot_Estimate(NF);
    EXPECT_EQ(captions(), (QStringList{"ITM (00)", "ATM (00)", "OTM (00)", "OTM (03)", "ATM (02)", "ITM (02)"}));
    GUI->leg[NF].G_Value = 22060.0;  // above the underlying
    GUI->leg[NF].I_Value = 0.0;
    Lot_Estimate(NF);
    EXPECT_EQ(captions().mid(0, 3), (QStringList{"ITM (00)", "ATM (00)", "OTM (00)"}));
    EXPECT_EQ(captions().mid(3), (QStringList{"OTM (00)", "ATM (00)", "ITM (00)"}));
}

TEST_F(LotEstimate, MinimumStopLossWidensTheEstimateOnly) {
    // 3 points become 5: 2000 / (5 x 65 x 0.5) = 12 lots (20 at 3 points), 153 by premium.
    GUI->leg[NF].G_Value = 22047.0;
    JOL->CE_ITM_ASK = 10.0;
    Lot_Estimate(NF);
    EXPECT_EQ(txt("A2").toStdString(), "ITM (12)");
    EXPECT_DOUBLE_EQ(GUI->leg[NF].G_Value, 22047.0);
    EXPECT_EQ(txt("G9"), "0.0") << "the stop cell is not written";
}

TEST_F(LotEstimate, OneToOneModeUsesTheStopAsProfitPoints) {
    GUI->PP_equ_SL = true;
    GUI->leg[NF].H_Value = 0.0;  // would make both sides unusable without 1:1
    Lot_Estimate(NF);
    EXPECT_EQ(txt("A2"), "ITM (03)");
    GUI->PP_equ_SL = false;
    Lot_Estimate(NF);
    EXPECT_EQ(txt("A2"), "ITM (00)");
}

TEST_F(LotEstimate, AZeroDeltaFailsAllSixCaptions) {
    JOL->PE_ITM_DELTA = 0.0;
    Lot_Estimate(BNF);
    EXPECT_EQ(captions(),
              (QStringList{"ITM ( ? )", "ATM ( ? )", "OTM ( ? )", "OTM ( ? )", "ATM ( ? )", "ITM ( ? )"}));
    Lot_Estimate(NF);
    EXPECT_EQ(captions(), (QStringList{"ITM (?)", "ATM (?)", "OTM (?)", "OTM (?)", "ATM (?)", "ITM (?)"}));
}

TEST_F(LotEstimate, ChangesNoTradingState) {
    const LegFields before = JOL->leg[NF];
    Lot_Estimate(NF);
    EXPECT_EQ(JOL->leg[NF].BuyQty, before.BuyQty);
    EXPECT_EQ(JOL->leg[NF].Investment, before.Investment);
    EXPECT_TRUE(txt("B9").isEmpty());
}
