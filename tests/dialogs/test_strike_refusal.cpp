/*
 * Checks which one reason C234_Error_Message and E234_Error_Message give for a refused strike, on
 * the console and in the error box. The fixture installs a modal answerer that records each box
 * and closes it through its OK button, so no test waits for a user. A table of cases sets the
 * handshake, the cells and the leg's levels, calls one of the two functions and compares both
 * outputs. The remaining tests cover unchanged state and the index in the box title.
 */
#include "alert_fixture.h"

#include "dialogs/alerts.h"
#include "shell/modal.h"

namespace {

// What the Error / Information box showed.
struct Shown {
    QString title;
    QRect geometry;
    QString message;
};

} // namespace

class StrikeRefusal : public AlertShell {
protected:
    void SetUp() override {
        AlertShell::SetUp();
        Modal::setAnswerer([this](QDialog *d) {
            // Recorded before OK ends the box. A box without labels gives an empty message through
            // value(0) and so fails the comparison with the expected text.
            shownBoxes.push_back({d->windowTitle(), d->geometry(), labels(d).value(0)});
            if (auto *ok = d->findChild<QPushButton *>("OK"))
                ok->click();
            return d->result();
        });
        // A settled handshake on NIFTY, a balance, an empty input row.
        JOL->oc_symbol = "NIFTY";
        JOL->SharedPVar = {{0, "NIFTY"}, {1, "NIFTY"}};
        Win->setText("G17", "50000.00");
        for (Leg l : ALL_LEGS)
            JOL->mkt[l].Und_Value = 22000;
    }

    std::vector<Shown> shownBoxes;
};

TEST_F(StrikeRefusal, TheFirstFailingCheckIsNamedInTheConsoleAndTheBox) {
    struct Case {
        const char *name;
        bool call;
        double strike, ask;
        // Becomes part of the price reason: a call with ITM and an ask of 0 is reported as "CE ITM
        // ASK Price & Strike", a put with PE in front.
        const char *moneyness;
        const char *index;   // oc_symbol (the handshake follows it)
        const char *g17;
        const char *strikeCell;
        const char *mode;
        double U, E, G, I;
        const char *item;    // "" when nothing is shown
        // Compared as exact text. A refused stop's heading ends in one dot for CHART, two for
        // CHART ( PB ) and three for CHART ( BO ), and some reasons start with a space.
        const char *box;
    } cases[] = {
        // The balance comes first, whatever else is wrong.
        {"zero balance", true, 0, 0, "ITM", "NIFTY", "0.00", "22000", "CHART", 22000, 0, 0, 0, "LIVE BALANCE",
         "Please Check following\n\nLIVE BALANCE"},
        {"unreadable balance", false, 22000, 50, "ATM", "NIFTY", "", "", "CHART", 22000, 0, 0, 23000, "LIVE BALANCE",
         "Please Check following\n\nLIVE BALANCE"},
        {"zero ask of a call", true, 21900, 0, "ITM", "NIFTY", "50000.00", "22000", "CHART", 22000, 0, 0, 0,
         "CE ITM ASK Price & Strike", "Please Check following\n\nCE ITM ASK Price & Strike"},
        {"zero strike of a put", false, 0, 80, "OTM", "NIFTY", "50000.00", "", "CHART", 22000, 0, 0, 0,
         "PE OTM ASK Price & Strike", "Please Check following\n\nPE OTM ASK Price & Strike"},
        {"strike cell not empty", false, 22000, 80, "ATM", "NIFTY", "50000.00", "22000", "CHART", 22000, 0, 0, 0,
         "You are already in Trade (NIFTY)", "Please Check following\n\nYou are already in Trade"},
        {"chart: bull level zero", true, 22000, 80, "ATM", "NIFTY", "50000.00", "", "CHART", 22000, 0, 0, 0,
         "BULL SL (NIFTY)", "Please Check following .\n\nBULL SL"},
        {"chart: underlying at the bull level", true, 22000, 80, "ATM", "BANKNIFTY", "50000.00", "", "CHART", 48000,
         0, 48000, 0, "BULL SL (BANKNIFTY)", "Please Check following .\n\nBULL SL"},
        {"chart: underlying above the bear level", false, 22000, 80, "ITM", "SENSEX", "50000.00", "", "CHART", 81000,
         0, 0, 80900, "BEAR SL (SENSEX)", "Please Check following .\n\nBEAR SL"},
        {"break-out call: level below the underlying", true, 22000, 80, "OTM", "NIFTY", "50000.00", "",
         "CHART ( BO )", 22000, 21950, 21900, 0, "Break-Out Value (NIFTY)", "Please Check following\n\n Break-Out Value"},
        {"break-out call: bull level at the level", true, 22000, 80, "OTM", "NIFTY", "50000.00", "", "CHART ( BO )",
         22000, 22050, 22050, 0, "BULL SL (NIFTY)", "Please Check following . . .\n\n BULL SL"},
        {"break-out put: level zero", false, 22000, 80, "OTM", "NIFTY", "50000.00", "", "CHART ( BO )", 22000, 0, 0,
         22100, "Break-Out Value (NIFTY)", "Please Check following\n\n Break-Out Value"},
        {"break-out put: bear level under the level", false, 22000, 80, "OTM", "NIFTY", "50000.00", "",
         "CHART ( BO )", 22000, 21950, 0, 21900, "BEAR SL (NIFTY)", "Please Check following . . .\n\n BEAR SL"},
        {"pull-back call: level zero, bull level wrong too", true, 22000, 80, "ATM", "NIFTY", "50000.00", "",
         "CHART ( PB )", 22000, 0, 22500, 0, "Pull-Back Value (NIFTY)", "Please Check following\n\n Pull-Back Value"},
        {"pull-back call: bull level above the level", true, 22000, 80, "ATM", "NIFTY", "50000.00", "",
         "CHART ( PB )", 22000, 21950, 21960, 0, "BULL SL (NIFTY)", "Please Check following . .\n\n BULL SL"},
        {"pull-back put: level under the underlying", false, 22000, 80, "ITM", "NIFTY", "50000.00", "",
         "CHART ( PB )", 22000, 21990, 0, 22100, "Pull-Back Value (NIFTY)", "Please Check following\n\n Pull-Back Value"},
        {"pull-back put: bear level at the level", false, 22000, 80, "ITM", "NIFTY", "50000.00", "", "CHART ( PB )",
         22000, 22050, 0, 22050, "BEAR SL (NIFTY)", "Please Check following . .\n\n BEAR SL"},
        // A level of 0 or below is no level, whatever side of the underlying it lies on.
        {"break-out put with a negative level", false, 22000, 80, "OTM", "NIFTY", "50000.00", "", "CHART ( BO )",
         22000, -5, 0, 22100, "Break-Out Value (NIFTY)", "Please Check following\n\n Break-Out Value"},
        {"pull-back call with a negative level under its bull level", true, 22000, 80, "ATM", "NIFTY",
         "50000.00", "", "CHART ( PB )", 22000, -5, 0, 0, "Pull-Back Value (NIFTY)",
         "Please Check following\n\n Pull-Back Value"},
        // Refusals none of the checks explains show nothing.
        {"every check holds", true, 22000, 80, "ATM", "NIFTY", "50000.00", "", "CHART", 22000, 0, 21900, 0, "", ""},
        {"no index on display", true, 22000, 80, "ATM", "", "50000.00", "22000", "CHART", 22000, 0, 0, 0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        shownBoxes.clear();
        // The console keeps the lines of earlier cases, so only the text past this length belongs
        // to this one.
        const int consoleBefore = console().size();
        JOL->oc_symbol = c.index;
        JOL->SharedPVar = {{0, c.index}, {1, c.index}};
        const int leg = legOf(c.index);
        // An empty index has no leg, so that case leaves the cells and levels as the previous case
        // set them; only the handshake and G17 are its own.
        if (leg >= 0) {
            const Leg l = static_cast<Leg>(leg);
            // Every leg's cell is emptied first, or a strike typed for one index would remain when
            // a later case shows another. Puts use column C too.
            for (Leg other : ALL_LEGS)
                Win->setText(cellOf('C', other, Row::Input), "");
            Win->setText(cellOf('C', l, Row::Input), c.strikeCell);
            GuiLeg &g = GUI->leg[l];
            g.E7flag = c.mode;
            g.E_Value = c.E;
            g.G_Value = c.G;
            g.I_Value = c.I;
            JOL->mkt[l].Und_Value = c.U;
        }
        Win->setText("G17", c.g17);

        (c.call ? C234_Error_Message : E234_Error_Message)(c.strike, c.ask, c.moneyness);

        const QString printed = console().mid(consoleBefore);
        if (QString(c.item).isEmpty()) {
            EXPECT_TRUE(shownBoxes.empty());
            EXPECT_TRUE(printed.isEmpty()) << printed.toStdString();
            continue;
        }
        // Ends the test unless exactly one box was recorded, because the lines below read element
        // 0.
        ASSERT_EQ(shownBoxes.size(), 1u);
        EXPECT_EQ(shownBoxes[0].message, c.box);
        EXPECT_TRUE(printed.contains(QString("10:20:30, Please Check : %1").arg(c.item))) << printed.toStdString();
        // One line even when several checks fail: the zero balance case also has a zero strike, a
        // zero ask and a filled strike cell.
        EXPECT_EQ(printed.count("Please Check"), 1);
        EXPECT_EQ(shownBoxes[0].title, QString("Error / Information ( %1 )").arg(c.index));
        EXPECT_EQ(shownBoxes[0].geometry, QRect(winAt(100, 200), QSize(350, 150)));
    }
}

// Two checks fail here, the filled C9 and the break-out level of 0, and the put's box names the
// cell. Both calls must leave the cells, the mode and the level as they were.
TEST_F(StrikeRefusal, TheDiagnosticsOnlyRead) {
    Win->setText("C9", "22000");
    GUI->leg[NF].E7flag = "CHART ( BO )";
    GUI->leg[NF].E_Value = 0;
    const QString cellsBefore = Win->text("C9") + Win->text("G17");
    C234_Error_Message(22000, 80, "ATM");
    E234_Error_Message(22000, 80, "ATM");
    ASSERT_EQ(shownBoxes.size(), 2u);
    EXPECT_EQ(shownBoxes[1].message, "Please Check following\n\nYou are already in Trade");
    EXPECT_EQ(Win->text("C9") + Win->text("G17"), cellsBefore);
    EXPECT_EQ(GUI->leg[NF].E7flag, "CHART ( BO )");
    EXPECT_EQ(GUI->leg[NF].E_Value, 0);
}

// oc_symbol stays NIFTY throughout. The title carries the index while slots 0 and 1 of SharedPVar
// agree, and drops it once they hold BANKNIFTY and NIFTY.
TEST_F(StrikeRefusal, TheBoxNamesTheIndexOnlyWhileTheHandshakeIsSettled) {
    POPUP_ERROR_INFO(10, 20, 350, 150, "Please Check following\n\nLIVE BALANCE");
    JOL->SharedPVar = {{0, "BANKNIFTY"}, {1, "NIFTY"}};
    POPUP_ERROR_INFO(10, 20, 350, 150, "x");
    ASSERT_EQ(shownBoxes.size(), 2u);
    EXPECT_EQ(shownBoxes[0].title, "Error / Information ( NIFTY )");
    EXPECT_EQ(shownBoxes[0].geometry, QRect(10, 20, 350, 150));
    EXPECT_EQ(shownBoxes[1].title, "Error / Information");
}
