/*
 * Drives the alert box that opens when the reads of a punched order keep failing, and checks what
 * each way of closing it leaves behind. Each test puts a leg into a known state, opens the box,
 * ends it by a button or a direct call, then compares leg fields, cell colours and console text.
 * YES ends the leg in the system, RETRY restarts the counter, and an outside close answers
 * nothing. The fixture takes its broker request count after the shell has started, and the button
 * tests compare against it to show that nothing was sent.
 */
#include "alert_fixture.h"

#include "dialogs/alerts.h"
#include "dialogs/leg_reset.h"
#include "shell/style.h"

#include <QComboBox>
#include <QFile>
#include <QPointer>
#include <QTextDocument>

namespace {

// The value of one entry ("color", "background-color") of a cell's style sheet.
QString styleOf(const QString &cell, const QString &property) {
    // The name must match the whole trimmed text before the colon, so asking for "color" skips a
    // "background-color" entry. For "background-color:yellow; color:red" the second piece matches
    // and "red" is returned.
    for (const QString &piece : Win->cell(cell)->styleSheet().split(';')) {
        const int colon = piece.indexOf(':');
        if (colon >= 0 && piece.left(colon).trimmed() == property)
            return piece.mid(colon + 1).trimmed();
    }
    // An entry the cell lacks gives an empty string, so colours() then yields text such as " on
    // white" and the comparison fails visibly.
    return {};
}

QString colours(const QString &cell) { return styleOf(cell, "color") + " on " + styleOf(cell, "background-color"); }

// Background comes before text colour here, the reverse of what colours() prints: paint(cell,
// "yellow", "red") reads back as "red on yellow".
void paint(const QString &cell, const char *bg, const char *fg) {
    WidgetStylesUpdate(Win->cell(cell), std::nullopt, QString(bg), QString(fg));
}

} // namespace

class OrderProblem : public AlertShell {
protected:
    // The request count is taken after the base set-up, so requests made while the shell starts
    // are not charged to the test. The balances are fixed values that expectNothingAtTheBroker()
    // looks for again at the end.
    void SetUp() override {
        AlertShell::SetUp();
        requestsBefore = rest->requests();
        Win->setText("F17", "100000.00");
        Win->setText("G17", "61234.50");
        JOL->Opening_Balance = 100000;
        JOL->Live_Balance = 61234.5;
    }

    // A REAL leg trailing with an exit order pending whose reads keep failing.
    void trailingLeg(Leg l) {
        // LEG true with Stop_Trail false is what makes YES take the trailing branch. The fields
        // get values that YES must either change or keep, so one that is wrongly touched or missed
        // shows up. The leg number at the end of each order id keeps the ids of different indexes
        // apart, and 3 times 65 gives the 195 of the exit order.
        LegFields &f = JOL->leg[l];
        f.LEG = true;
        f.Stop_Trail = false;
        f.Delta = 0.55;
        f.exitOrder = Orders::placed({}, {f.OPT_Trade_Symbol, OrderSide::Sell, 195}, QString("2512170001234%1").arg(l));
        f.bookingOrder = Orders::placed({}, {f.OPT_Trade_Symbol, OrderSide::Sell, 65}, QString("2512170009999%1").arg(l));
        f.OPT_Trade_Symbol = QString("%1 OPTION").arg(indexInfo(l).name);
        f.BuyQtyTr = LotQty::whole(3, 65);
        f.BuyPrice = 120.5;
        f.Trail_Count = 2;
        f.TradeCost = 87;
        f.MayBook = true;
        f.NoResponse = 15;
        GUI->leg[l].I_flag = true;
        paint(cellOf('H', l, Row::Input), "#FFE6E6", "red");
        paint(cellOf('C', l, Row::Position), "#C6ECC6", "red");
        paint(cellOf('H', l, Row::Position), "yellow", "red");
        Win->setText(cellOf('I', l, Row::Position), "Wait");
        paint(cellOf('I', l, Row::Position), "yellow", "black");
    }

    // The box the trailing cycle opens after 15 failed reads in a row.
    QDialog *openBox(Leg l) {
        // Gives null both when no box is visible and when there is more than one, so a caller's
        // ASSERT_NE also catches a duplicate. Hidden boxes awaiting deletion do not count, because
        // shown() skips them.
        POPUP_NoOrderStatus(l);
        const QList<QDialog *> boxes = shown(QString("Order Problem ( %1 )").arg(indexInfo(l).name));
        return boxes.size() == 1 ? boxes.first() : nullptr;
    }

    // Compares with the state fixed in SetUp(), so in a loop it covers the earlier rounds as well.
    void expectNothingAtTheBroker() {
        EXPECT_EQ(rest->requests(), requestsBefore) << "no broker request";
        EXPECT_EQ(Win->text("F17"), "100000.00");
        EXPECT_EQ(Win->text("G17"), "61234.50");
        EXPECT_EQ(JOL->Live_Balance, 61234.5);
        EXPECT_FALSE(QFile::exists(Paths::TxtSettingPath())) << "the settings file is not touched";
    }

    int requestsBefore = 0;
};

TEST_F(OrderProblem, OneBoxPerIndexAtItsOwnPlaceThatOnlyItsButtonsClose) {
    QDialog *nf = openBox(NF);
    ASSERT_NE(nf, nullptr);
    EXPECT_EQ(GUI->leg[NF].OrderStatus_Window, nf);
    EXPECT_FALSE(nf->isModal());
    // The boxes are 360 wide but start 280 apart, at x 20, 300 and 580, so neighbours overlap; the
    // middle one also sits 28 higher.
    EXPECT_EQ(nf->geometry(), QRect(winAt(20, 308), QSize(360, 195)));
    EXPECT_EQ(nf->minimumSize(), nf->maximumSize()) << "fixed size";
    EXPECT_TRUE(nf->windowFlags() & Qt::WindowStaysOnTopHint);
    // The label holds HTML. Reading it through a document compares the words and line breaks the
    // trader sees and leaves the markup free to change.
    QTextDocument doc;
    doc.setHtml(labels(nf).at(0));
    EXPECT_EQ(doc.toPlainText(), "NIFTY\nPunched Order Status not receiving from Zerodha\n"
                                 "Check Zerodha Orders in Order Book\n\nWant to cancel Trade from JOL ?");

    POPUP_NFNoOrderStatus();  // another run of 15 failed reads while it is open
    EXPECT_EQ(shown("Order Problem ( NIFTY )").size(), 1);

    QDialog *bnf = openBox(BNF);
    QDialog *snx = openBox(SNX);
    ASSERT_TRUE(bnf && snx);
    EXPECT_EQ(bnf->geometry().topLeft(), winAt(300, 280));
    EXPECT_EQ(snx->geometry().topLeft(), winAt(580, 308));

    // Neither the title-bar close nor Escape may count as an answer, so the box and the pointer to
    // it both survive.
    nf->close();
    pressEscape(nf);
    EXPECT_TRUE(nf->isVisible());
    EXPECT_EQ(GUI->leg[NF].OrderStatus_Window, nf);
    settle();
    EXPECT_EQ(QApplication::activeWindow(), snx) << "the newest box takes the keyboard focus";
    EXPECT_TRUE(console().isEmpty());
}

TEST_F(OrderProblem, YesEndsATrailingLegInsideTheSystemOnly) {
    // With PP_equ_SL set, the profit-points cell goes back to black, otherwise to blue; the BNF
    // row covers the first case.
    struct Case {
        Leg leg;
        bool oneToOne;
        const char *profitPointsColour;
    } cases[] = {{NF, false, "blue on white"}, {BNF, true, "black on white"}, {SNX, false, "blue on white"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(indexInfo(c.leg).name);
        const Leg l = c.leg;
        const QString index = indexInfo(l).name;
        GUI->PP_equ_SL = c.oneToOne;
        trailingLeg(l);
        // Taken before YES, since the exit-order id is dropped while this one has to come through
        // unchanged.
        const OrderId booking = JOL->leg[l].TROrder_id();
        QDialog *box = openBox(l);
        ASSERT_NE(box, nullptr);
        // trailingLeg() leaves 15 here. Without another value the check for 15 below would pass
        // even if YES never reset the counter.
        JOL->leg[l].NoResponse = 3;
        // The console keeps the lines of the earlier rounds; skipping that many isolates what this
        // YES writes.
        const int linesBefore = consoleLines().size();

        press(box, "YES");

        const LegFields &f = JOL->leg[l];
        EXPECT_FALSE(f.LEG);
        EXPECT_TRUE(f.Stop_Trail);
        // YES puts 0.6 in place of the 0.55 that trailingLeg() set.
        EXPECT_EQ(f.Delta, 0.6);
        EXPECT_FALSE(f.SLOrder_id().has_value());
        EXPECT_EQ(f.TROrder_id(), booking) << "the booking-order id waits for the next fill";
        EXPECT_TRUE(f.OPT_Trade_Symbol.isEmpty());
        EXPECT_FALSE(GUI->leg[l].I_flag);
        EXPECT_FALSE(f.MayBook) << "the manual exit must work on the next leg";
        EXPECT_EQ(f.NoResponse, 15);
        // What the trader may still want to see stays.
        EXPECT_EQ(f.BuyQtyTr, LotQty::whole(3, 65));
        EXPECT_EQ(f.BuyPrice, 120.5);
        EXPECT_EQ(f.Trail_Count, 2);
        EXPECT_EQ(f.TradeCost, 87);

        EXPECT_EQ(colours(cellOf('H', l, Row::Input)), c.profitPointsColour);
        EXPECT_EQ(colours(cellOf('C', l, Row::Position)), "black on white");
        EXPECT_EQ(colours(cellOf('H', l, Row::Position)), "black on white");
        EXPECT_EQ(Win->text(cellOf('I', l, Row::Position)), "CANCELLED");
        EXPECT_EQ(colours(cellOf('I', l, Row::Position)), "white on red");

        // The whole list is compared, so an extra or reordered line fails too.
        EXPECT_EQ(consoleLines().mid(linesBefore),
                  (QStringList{QString("10:20:30, %1, Trade Cancelled, Punched Order Status Not Receiving from Zerodha")
                                   .arg(index),
                               "          ********  (N E E D  --   M A N U A L  --   C O N T R O L)  ********",
                               QString("10:20:30, ********  Cancelled %1 Trailing Position  ********").arg(index)}));
        EXPECT_TRUE(GUI->leg[l].OrderStatus_Window.isNull());
        EXPECT_FALSE(box->isVisible());
        expectNothingAtTheBroker();
    }
}

TEST_F(OrderProblem, YesWithoutAnOpenLegDropsTheEntryRequest) {
    // YES takes the trailing branch for LEG true with Stop_Trail false. The three rows are the
    // other combinations, and each has to end as a dropped entry request. The mode decides the
    // colour of the level cell E9: black in CHART, blue in the PB and BO modes.
    struct Case {
        bool leg, stopTrail;
        const char *mode;
        const char *levelColour;
    } cases[] = {{false, true, "CHART", "black on white"},
                 {true, true, "CHART ( PB )", "blue on white"},
                 {false, false, "CHART ( BO )", "blue on white"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        // The same leg serves each row, and the YES of the row before has cleared most of these
        // fields, so they are set afresh.
        LegFields &f = JOL->leg[NF];
        f.LEG = c.leg;
        f.Stop_Trail = c.stopTrail;
        f.Price_Try = 101.5;
        f.buyOrder = Orders::placed(f.buyOrder, {}, QString("250101000077777"));
        f.SharedPVar = {"CE", "ATM", 22000};
        f.Intreasted_Trade = true;
        f.BuyQty = 4;
        f.bookingOrder = Orders::placed({}, {f.OPT_Trade_Symbol, OrderSide::Sell, 65}, QString("250101000088888"));
        GUI->leg[NF].E7flag = c.mode;
        Win->combo("B17")->setEnabled(false);
        Win->combo("C17")->setEnabled(false);
        paint("C3", "green", "white");
        paint("D9", "yellow", "red");
        paint("E9", "#FFE6E6", "red");
        QDialog *box = openBox(NF);
        ASSERT_NE(box, nullptr);
        const int linesBefore = consoleLines().size();

        press(box, "YES");

        EXPECT_FALSE(f.LEG);
        EXPECT_TRUE(f.Stop_Trail);
        EXPECT_FALSE(f.Price_Try.has_value());
        EXPECT_FALSE(f.OrderID_Buy().has_value());
        EXPECT_FALSE(f.OpenOrder_Status());
        EXPECT_TRUE(f.SharedPVar.empty());
        EXPECT_FALSE(f.Intreasted_Trade);
        // BuyQty and the booking-order id stay as set above; dropping the entry request must not
        // reach them.
        EXPECT_EQ(f.BuyQty, 4);
        EXPECT_EQ(f.TROrder_id(), QString("250101000088888"));
        EXPECT_TRUE(Win->combo("B17")->isEnabled());
        EXPECT_FALSE(Win->combo("C17")->isEnabled()) << "only the index's own expiry combo";
        // Of these cells just C3 was painted beforehand, yet the six strike cells are checked
        // together: the reset does not depend on which one was chosen.
        for (const char *strike : {"C2", "C3", "C4", "E2", "E3", "E4"})
            EXPECT_EQ(colours(strike), "blue on white") << strike;
        EXPECT_EQ(colours("D9"), "black on white");
        EXPECT_EQ(colours("E9"), c.levelColour);
        EXPECT_EQ(Win->text("I13"), "CANCELLED");
        EXPECT_EQ(colours("I13"), "white on red");
        // Two lines here against three for a trailing leg: the call for manual control is left out
        // when no position is being trailed.
        EXPECT_EQ(consoleLines().mid(linesBefore),
                  (QStringList{"10:20:30, NIFTY, Trade Cancelled, Punched Order Status Not Receiving from Zerodha",
                               "10:20:30, ********  Cancelled NIFTY Buying Position  ********"}));
        EXPECT_TRUE(GUI->leg[NF].OrderStatus_Window.isNull());
        expectNothingAtTheBroker();
    }
}

TEST_F(OrderProblem, RetryRestartsTheCountdownAndLeavesTheLegRunning) {
    trailingLeg(BNF);
    QDialog *box = openBox(BNF);
    ASSERT_NE(box, nullptr);
    // Set to zero so that the 15 below can only come from RETRY.
    JOL->leg[BNF].NoResponse = 0;

    press(box, "RETRY");

    EXPECT_EQ(JOL->leg[BNF].NoResponse, 15);
    EXPECT_TRUE(GUI->leg[BNF].OrderStatus_Window.isNull());
    EXPECT_FALSE(box->isVisible());
    // Unlike YES, RETRY keeps the leg and its exit order, and the status cell goes on showing
    // "Wait".
    EXPECT_TRUE(JOL->leg[BNF].LEG);
    EXPECT_FALSE(JOL->leg[BNF].Stop_Trail);
    EXPECT_TRUE(JOL->leg[BNF].SLOrder_id().has_value());
    EXPECT_EQ(Win->text("I14"), "Wait");
    EXPECT_EQ(consoleLines(),
              QStringList{"10:20:30, BANKNIFTY, Punched Order Status Not Receiving from Zerodha, Retrying..."});
    expectNothingAtTheBroker();

    // The next 15 failed reads open a new box.
    EXPECT_NE(openBox(BNF), nullptr);
}

TEST_F(OrderProblem, AGoodReadAFillOrTheLegsEndClosesTheBoxWithoutItsAnswer) {
    // A good read (or a fill): the box goes, nothing of YES happens.
    trailingLeg(NF);
    QDialog *box = openBox(NF);
    ASSERT_NE(box, nullptr);
    closeOrderProblemBox(NF);
    EXPECT_TRUE(GUI->leg[NF].OrderStatus_Window.isNull());
    EXPECT_FALSE(box->isVisible());
    // The box closes as accepted although no button was pressed, so the result alone cannot tell
    // whether the trader said YES.
    EXPECT_EQ(box->result(), QDialog::Accepted);
    EXPECT_TRUE(JOL->leg[NF].LEG);
    EXPECT_TRUE(JOL->leg[NF].SLOrder_id().has_value());
    EXPECT_EQ(Win->text("I13"), "Wait");
    EXPECT_TRUE(console().isEmpty());
    closeOrderProblemBox(NF);  // no box: nothing happens
    // Lets the first box be destroyed before the next one is opened for the same index.
    settle();

    // The leg ends by itself while the box is open: the box goes with the leg, so its
    // YES can never act on a later request of the index.
    QDialog *stale = openBox(NF);
    ASSERT_NE(stale, nullptr);
    // Becomes null when the box is destroyed, where the plain pointer would dangle.
    QPointer<QDialog> watch = stale;
    QDialog *other = openBox(SNX);
    // Makes the same changes to the leg fields checked here as YES does, but writes nothing to the
    // console: the messages belong to the button's answer.
    endLegInSystem(NF);
    EXPECT_TRUE(GUI->leg[NF].OrderStatus_Window.isNull());
    EXPECT_FALSE(stale->isVisible());
    EXPECT_FALSE(JOL->leg[NF].LEG);
    EXPECT_TRUE(JOL->leg[NF].Stop_Trail);
    EXPECT_FALSE(JOL->leg[NF].SLOrder_id().has_value());
    EXPECT_TRUE(JOL->leg[NF].TROrder_id().has_value());
    EXPECT_FALSE(JOL->leg[NF].MayBook);
    EXPECT_FALSE(GUI->leg[NF].I_flag);
    EXPECT_EQ(GUI->leg[SNX].OrderStatus_Window, other) << "another index's box stays";
    EXPECT_TRUE(console().isEmpty());
    // Deletion is deferred, so stale can still be read above but not after this call.
    settle();
    EXPECT_TRUE(watch.isNull()) << "a closed box is destroyed";
}
