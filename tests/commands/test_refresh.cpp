// Refresh on the grid: its gate, the session step (mode, balance, rejection flags,
// restart line and clip), the row step and its display rule, the Ctrl step on the
// frozen exchange clock, and the account controls that run it.
#include "broker/latency.h"
#include "candles/candles.h"
#include "commands/refresh.h"
#include "entry/entry_env.h"
#include "feed/candle_clock.h"
#include "feed/deferred_calls.h"
#include "shell/print.h"
#include "shell/sound.h"
#include "shell/style.h"
#include "shell/timers.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>

namespace {

const char *PaperLine = "10:00:00, M A N U A L  --  R E S T A R T E D  -- ( P A P E R )";

const QString Blanks16(16, ' ');

class RefreshGrid : public EntryShell {
protected:
    void SetUp() override {
        qputenv("JOL_AUDIO_PLAYER", "/bin/true");
        EntryShell::SetUp();
        if (HasFatalFailure())
            return;
        GUI->A16flag = "PAPER_REAL_BOTH";
        GUI->Audio_Dir_Exist = true;
        GUI->H0Status = "0";
        Modal::setAnswerer([this](QDialog *d) {
            auto *box = qobject_cast<QMessageBox *>(d);
            boxes << d->windowTitle();
            if (box && box->defaultButton())
                preselected << box->standardButton(box->defaultButton());
            return static_cast<int>(answer);
        });
        // The machine counts as online, whatever its interfaces are.
        setNetInterfaceSource([] { return QList<NetInterface>{{true, {QHostAddress("10.0.0.7")}}}; });
        Clock::setPauseHook([this](int ms) {
            pauses << ms;
            Clock::advance(ms);
        });
        QApplication::setActiveWindow(Win);
    }
    void TearDown() override {
        // The timer stops Refresh posts run now, not in the next test.
        QTest::qWait(5);
        setAudioPlayerEnder({});
        stopAudioPlayer();
        setNetInterfaceSource({});
        EntryShell::TearDown();
        qunsetenv("JOL_AUDIO_PLAYER");
    }

    static void refresh(bool ctrl = false) {
        QTest::mouseClick(Win->button("H5"), Qt::LeftButton, ctrl ? Qt::ControlModifier : Qt::NoModifier);
    }
    static void typeInto(const QString &cell, const QString &text) {
        QLineEdit *e = Win->edit(cell);
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
    }
    static QString heldClip() {
        return JOL->Audio_Process_ID ? QFileInfo(JOL->Audio_Process_ID->arguments().value(0)).fileName() : QString();
    }
    // A leg with a filled trade on its rows.
    static void openLeg(Leg l) {
        JOL->leg[l].LEG = true;
        JOL->leg[l].Stop_Trail = false;
        Win->setText(cellOf('C', l, Row::Input), "22050  CE");
    }
    // A break-out entry armed on the leg, shown in its strike cell.
    void armRequest(Leg l, int strike) {
        request(l, "CE", "ATM", strike);
        LegFields &f = JOL->leg[l];
        f.Intreasted_Trade = true;
        f.BOPB_Active = true;
        f.BOPB_Value = strike + 50.0;
        GUI->leg[l].E7flag = "CHART ( BO )";
        Win->setText(cellOf('C', l, Row::Input), QString("%1  CE").arg(strike));
        Win->cell(indexInfo(l).expiryCombo)->setEnabled(false);
    }
    // The console shows the text, in red.
    static bool redText(const QString &text) {
        const QTextCursor found = Print_Console->text_widget->document()->find(text);
        return !found.isNull() && found.charFormat().foreground().color() == QColor("red");
    }
    // The console from a mark on (marks are console().size() values).
    QString since(int mark) const { return console().mid(mark); }

    static QProcess *holdPlayingClip() {
        auto *p = new QProcess;
        p->start("/bin/sleep", {"30"});
        EXPECT_TRUE(p->waitForStarted(3000));
        JOL->Audio_Process_ID = p;
        return p;
    }

    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QStringList boxes;
    QList<QMessageBox::StandardButton> preselected;
    QList<int> pauses;
};

} // namespace

TEST_F(RefreshGrid, NothingBeforeSignInOrDuringARefreshButCtrlIsAlwaysRecorded) {
    JOL->leg[NF].Order_Rejected = true;
    GUI->I0Status = "Profile";
    refresh(true);
    EXPECT_TRUE(JOL->ctrl_pressed);
    GUI->I0Status = "AB1234";
    GUI->H5flag = "RESET";
    refresh(false);
    EXPECT_FALSE(JOL->ctrl_pressed);
    EXPECT_TRUE(JOL->leg[NF].Order_Rejected);
    EXPECT_EQ(countOf("R E S T A R T E D"), 0);
    GUI->H5flag = "RUN";
    TT_Refresh();  // the body runs only inside the command
    EXPECT_EQ(countOf("R E S T A R T E D"), 0);

    refresh();
    EXPECT_FALSE(JOL->leg[NF].Order_Rejected);
    EXPECT_EQ(GUI->H5flag, "RUN");
    EXPECT_EQ(countOf(PaperLine), 1);
}

TEST_F(RefreshGrid, SessionStepShowsPlainStrikesClearsOneRejectionFlagAndConfirmsTheMode) {
    JOL->leg[NF].Order_Rejected = true;
    JOL->leg[SNX].Order_Rejected = true;
    Win->setText("C3", "x");
    setCellColors("C3", QString("green"), QString("white"));
    setCellColors("I16", QString("#FFE6E6"), QString("red"));
    Win->setText("D0", "status");

    refresh();
    EXPECT_FALSE(JOL->leg[NF].Order_Rejected);
    EXPECT_TRUE(JOL->leg[SNX].Order_Rejected) << "one flag per Refresh";
    const char *strikes[][2] = {{"C2", "22000"}, {"C3", "22050"}, {"C4", "22100"},
                                {"E2", "22000"}, {"E3", "22050"}, {"E4", "22100"}};
    for (auto &s : strikes) {
        EXPECT_EQ(txt(s[0]), s[1]) << s[0];
        EXPECT_EQ(bg(s[0]), "white") << s[0];
        EXPECT_EQ(fg(s[0]), "blue") << s[0];
    }
    EXPECT_EQ(txt("I16"), "PAPER");
    EXPECT_EQ(bg("I16"), "white");
    EXPECT_EQ(fg("I16"), "blue");
    EXPECT_TRUE(console().contains(QString(PaperLine) + "\n") || console().endsWith(PaperLine));
    EXPECT_FALSE(redText(PaperLine)) << "the restart line is not coloured";
    EXPECT_EQ(heldClip(), "Reset_Paper_Mode.wav");
    EXPECT_EQ(txt("D0"), "");
    EXPECT_EQ(fg("A10"), "black");

    refresh();
    EXPECT_FALSE(JOL->leg[SNX].Order_Rejected);
    EXPECT_EQ(countOf(PaperLine), 2);
}

TEST_F(RefreshGrid, AnyPendingBuyOrderHoldsTheSessionStepBackAndIsNeverDropped) {
    // A held id, an order seen OPEN, and a placement whose answer was lost all count.
    const OrderIntent intent{"NIFTY2612422050CE", OrderSide::Buy, 195};
    const std::function<void(LegFields &)> pending[] = {
        [&](LegFields &f) { f.buyOrder = Orders::placed(f.buyOrder, intent, "250101000000123"); },
        [&](LegFields &f) {
            f.buyOrder = Orders::placed(f.buyOrder, intent, "250101000000123");
            f.buyOrder.last = OrderStatus::Open;
            ASSERT_TRUE(f.OpenOrder_Status());
        },
        [&](LegFields &f) { f.buyOrder = Orders::unanswered(f.buyOrder, intent, Clock::now()); },
    };
    for (const auto &makePending : pending) {
        const int mark = console().size();
        LegFields &f = JOL->leg[NF];
        request(NF, "CE", "ATM", 22050);
        Win->setText("C9", "22050  CE");
        f.Order_Rejected = true;
        makePending(f);
        GUI->I16flag = "REAL";
        Win->setText("I16", "REAL");
        // BANKNIFTY's finished row is cleared all the same.
        Win->setText("C10", "51200  PE");
        const int before = rest->requests();

        refresh();
        EXPECT_TRUE(since(mark).contains("You have NF OPEN Order in Zerodha\n")) << console().toStdString();
        EXPECT_FALSE(since(mark).contains("R E S T A R T E D"));
        EXPECT_EQ(JOL->MY_TRADE, "PAPER");
        EXPECT_EQ(txt("I16"), "REAL") << "the choice stays pending";
        EXPECT_TRUE(f.Order_Rejected);
        EXPECT_FALSE(f.SharedPVar.empty());
        EXPECT_EQ(txt("C9"), "22050  CE");
        EXPECT_TRUE(f.entryOrderPending());
        EXPECT_EQ(txt("C10"), "");
        EXPECT_EQ(rest->requests(), before) << "no balance read";
        EXPECT_EQ(heldClip(), "");

        f.buyOrder = OrderTrack{};
        GUI->I16flag = "PAPER";
    }
}

TEST_F(RefreshGrid, AnArmedRequestSurvivesOnlyWhileItsIndexIsNotDisplayed) {
    armRequest(BNF, 51200);
    armRequest(NF, 22050);
    // Long intervals: no pass runs meanwhile.
    start_schedule("NF_BUY", 60000);
    start_schedule("BNF_BUY", 60000);
    // SENSEX: a request not armed and not yet in its strike cell loses only the request.
    request(SNX, "PE", "ITM", 80100);
    start_schedule("SNX_BUY", 60000);

    refresh();
    const LegFields &b = JOL->leg[BNF];
    EXPECT_FALSE(b.SharedPVar.empty());
    EXPECT_TRUE(b.Intreasted_Trade);
    EXPECT_DOUBLE_EQ(b.BOPB_Value, 51250.0);
    EXPECT_EQ(txt("C10"), "51200  CE");
    EXPECT_FALSE(Win->cell("C17")->isEnabled());

    const LegFields &n = JOL->leg[NF];
    EXPECT_TRUE(n.SharedPVar.empty());
    EXPECT_FALSE(n.Intreasted_Trade);
    EXPECT_DOUBLE_EQ(n.BOPB_Value, 0.0);
    EXPECT_EQ(n.BuySell, 0);
    EXPECT_EQ(txt("C9"), "");
    EXPECT_TRUE(Win->cell("B17")->isEnabled());
    EXPECT_TRUE(schedule_active("NF_BUY")) << "stopped only after the Refresh pass";
    ASSERT_TRUE(QTest::qWaitFor([] { return !schedule_active("NF_BUY"); }, 2000));

    EXPECT_TRUE(JOL->leg[SNX].SharedPVar.empty());
    EXPECT_TRUE(schedule_active("BNF_BUY"));
    EXPECT_TRUE(schedule_active("SNX_BUY")) << "no strike shown: its cycle runs on with an empty choice";
}

// The Refresh a failed REAL placement starts: the entry cycle has stopped, so a request
// kept on its row would stay armed, never placed, and hold back the mode switch and
// Ctrl + Refresh. It is dropped whatever index is on display; another armed request of
// an index not on display still survives.
TEST_F(RefreshGrid, ARequestWhosePlacementFailedIsDroppedEvenOnAnIndexNotOnDisplay) {
    JOL->MY_TRADE = GUI->I16flag = "REAL";
    Win->setText("I16", "REAL");
    armRequest(BNF, 51200);
    armRequest(SNX, 80100);
    JOL->leg[BNF].Order_Rejected = true;
    start_schedule("SNX_BUY", 60000);
    GUI->I16flag = "PAPER";  // the trader's switch waits for the SENSEX request only

    refresh();
    const LegFields &b = JOL->leg[BNF];
    EXPECT_TRUE(b.SharedPVar.empty());
    EXPECT_FALSE(b.Intreasted_Trade);
    EXPECT_DOUBLE_EQ(b.BOPB_Value, 0.0);
    EXPECT_EQ(txt("C10"), "");
    EXPECT_TRUE(Win->cell("C17")->isEnabled());
    EXPECT_FALSE(b.Order_Rejected);
    const LegFields &x = JOL->leg[SNX];
    EXPECT_FALSE(x.SharedPVar.empty());
    EXPECT_TRUE(x.Intreasted_Trade);
    EXPECT_EQ(txt("C11"), "80100  CE");
    EXPECT_TRUE(schedule_active("SNX_BUY"));
    EXPECT_EQ(JOL->MY_TRADE, "REAL") << "the SENSEX request still holds the switch back";

    // Two rejected at once: both requests go, one flag is cleared per Refresh.
    armRequest(BNF, 51200);
    JOL->leg[BNF].Order_Rejected = true;
    JOL->leg[SNX].Order_Rejected = true;
    refresh();
    EXPECT_TRUE(JOL->leg[BNF].SharedPVar.empty());
    EXPECT_TRUE(JOL->leg[SNX].SharedPVar.empty());
    EXPECT_FALSE(JOL->leg[BNF].Order_Rejected);
    EXPECT_TRUE(JOL->leg[SNX].Order_Rejected);
    EXPECT_EQ(JOL->MY_TRADE, "PAPER") << "nothing kept: the switch applies";
}

TEST_F(RefreshGrid, ARowLeftByAFinishedTradeIsClearedWhole) {
    LegFields &f = JOL->leg[NF];
    GuiLeg &g = GUI->leg[NF];
    g.E7flag = "CHART ( PB )";
    GUI->PP_equ_SL = true;
    g.E_Value = 22040.0;
    g.G_Value = 22010.0;
    Win->setText("G9", "22010.00");
    f.Stop_Trail = false;
    f.Trail_Count = 2;
    f.TPL = 1200;
    f.Risk = 300;
    f.BuyPrice = 150;
    f.SellPrice = 171;
    f.Margin_Req = 29000;
    f.Investment = 29250;
    f.BuyQty = 3;
    f.BuyQtyTr = LotQty::whole(1, 65);
    f.My_UTarget = 22100;
    f.Current_USL = 22060;
    f.My_FNOTarget = 180;
    f.OPT_Trade_Symbol = "NIFTY26D2422050CE";
    f.CEPE = "CE";
    g.I_flag = true;
    const QStringList filled{"B9", "C9", "D9", "F9", "B13", "C13", "D13", "E13", "F13", "G13", "H13", "I13"};
    for (const QString &c : filled)
        Win->setText(c, "x");
    Win->setText("A13", "NF 12:30");
    setCellColors("A13", QString("#D6D6D2"), QString("red"));
    for (const char *c : {"B9", "D9", "C13", "D13", "F13", "G13", "H13", "I13", "E9", "H9", "G9", "I9"})
        setCellColors(c, QString("#C6ECC6"), QString("red"));

    refresh();
    for (const QString &c : filled)
        EXPECT_EQ(txt(c), "") << c.toStdString();
    EXPECT_EQ(txt("E9"), "0.0");
    EXPECT_EQ(txt("A13"), "NF");
    EXPECT_EQ(fg("A13"), "black");
    EXPECT_EQ(txt("G9"), "22010.00") << "the levels stay";
    for (const char *c : {"B9", "D9", "C13", "D13", "F13", "G13", "H13"}) {
        EXPECT_EQ(bg(c), "white") << c;
        EXPECT_EQ(fg(c), "black") << c;
    }
    EXPECT_EQ(bg("I13"), "white");
    EXPECT_EQ(fg("E9"), "blue") << "not the plain chart mode";
    EXPECT_EQ(fg("H9"), "black") << "profit points follow the stop";
    EXPECT_EQ(fg("G9"), "blue");
    EXPECT_EQ(fg("I9"), "blue");
    EXPECT_TRUE(f.Stop_Trail);
    EXPECT_DOUBLE_EQ(g.E_Value, 0.0);
    EXPECT_DOUBLE_EQ(g.G_Value, 22010.0);
    for (double v : {double(f.Trail_Count), f.TPL, f.Risk, f.BuyPrice, f.SellPrice, f.Margin_Req, f.Investment,
                     double(f.BuyQty), f.BuyQtyTr.count(), f.My_UTarget, f.Current_USL, f.My_FNOTarget})
        EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(f.OPT_Trade_Symbol.isEmpty());
    EXPECT_TRUE(f.CEPE.isEmpty());
    EXPECT_FALSE(g.I_flag);
}

TEST_F(RefreshGrid, ModeSwitchIsRefusedWithALegOpen) {
    openLeg(NF);
    const int before = rest->requests();
    Win->button("I16")->click();
    EXPECT_EQ(boxes, QStringList{"Trading Mode Confirmation"});
    EXPECT_EQ(preselected, QList<QMessageBox::StandardButton>{QMessageBox::No});
    EXPECT_EQ(JOL->MY_TRADE, "PAPER");
    EXPECT_EQ(GUI->I16flag, "PAPER");
    EXPECT_EQ(txt("I16"), "PAPER");
    EXPECT_EQ(bg("I16"), "white");
    EXPECT_EQ(fg("I16"), "blue");
    EXPECT_EQ(countOf(PaperLine), 1);
    EXPECT_TRUE(console().contains("Trading Mode not changed"));
    EXPECT_EQ(txt("C9"), "22050  CE") << "an open leg's row stays";
    EXPECT_EQ(rest->requests(), before) << "no balance read";

    // No: nothing at all.
    answer = QMessageBox::No;
    Win->button("I16")->click();
    EXPECT_EQ(GUI->I16flag, "PAPER");
    EXPECT_EQ(countOf("R E S T A R T E D"), 1);
}

TEST_F(RefreshGrid, APaperRequestArmedOnAnUndisplayedIndexBlocksTheSwitchToReal) {
    armRequest(SNX, 80000);
    const int before = rest->requests();
    Win->button("I16")->click();
    EXPECT_EQ(JOL->MY_TRADE, "PAPER");
    EXPECT_EQ(txt("I16"), "PAPER");
    EXPECT_EQ(countOf(PaperLine), 1);
    EXPECT_FALSE(JOL->leg[SNX].SharedPVar.empty()) << "the armed request goes on, in PAPER";
    EXPECT_EQ(rest->requests(), before);
}

// The session step comes before the row step, so the switch waits only for a request
// the row step of the same Refresh keeps: an armed request of an index not on display.
// Any other request is dropped by that Refresh wherever it stands, never reaches the
// other mode, and the trader switches with one click.
TEST_F(RefreshGrid, OnlyARequestThisRefreshKeepsHoldsTheSwitchBack) {
    struct Case {
        const char *what;
        Leg leg;
        bool accepted;  // the entry cycle has taken the request up
        bool armed;     // the status cycle counts it as accepted or armed
        bool kept;      // the row step keeps it, so the mode stays
    };
    const Case cases[] = {
        {"a bare choice on the displayed index", NF, false, false, false},
        {"a bare choice on an index not on display", BNF, false, false, false},
        {"an accepted request on the displayed index", NF, true, false, false},
        {"an armed request on the displayed index", NF, true, true, false},
        {"an accepted request not yet armed on an index not on display", BNF, true, false, false},
        {"an armed request on an index not on display", SNX, true, true, true},
    };
    for (const Case &c : cases) {
        JOL->MY_TRADE = GUI->I16flag = "REAL";
        Win->setText("I16", "REAL");
        request(c.leg, "CE", "ATM", 22050);
        LegFields &f = JOL->leg[c.leg];
        f.Intreasted_Trade = c.accepted;
        f.BOPB_Active = c.armed;
        Win->setText(cellOf('C', c.leg, Row::Input), "22050  CE");
        const int mark = console().size();

        Win->button("I16")->click();  // to PAPER, which needs no broker
        const char *mode = c.kept ? "REAL" : "PAPER";
        EXPECT_EQ(JOL->MY_TRADE, mode) << c.what;
        EXPECT_EQ(txt("I16"), mode) << c.what;
        EXPECT_EQ(since(mark).contains("Trading Mode not changed"), c.kept) << c.what;
        EXPECT_EQ(f.SharedPVar.empty(), !c.kept) << c.what;
        EXPECT_EQ(f.Intreasted_Trade, c.kept) << c.what;
        EXPECT_EQ(txt(cellOf('C', c.leg, Row::Input)).isEmpty(), !c.kept) << c.what;
    }
    // Once the kept request is dropped (its index on display), nothing holds the switch.
    JOL->oc_symbol = "SENSEX";
    Win->button("I16")->click();
    EXPECT_EQ(JOL->MY_TRADE, "PAPER");
    EXPECT_TRUE(JOL->leg[SNX].SharedPVar.empty());
}

TEST_F(RefreshGrid, ARealSwitchWithoutBalancesStaysPaperAndRefreshEnds) {
    // The stand-in broker answers without balances: twelve tries, 5 s apart.
    const int before = rest->requests();
    Win->button("I16")->click();
    EXPECT_EQ(rest->requests() - before, 12);
    EXPECT_EQ(pauses.count(5000), 11);
    EXPECT_EQ(JOL->MY_TRADE, "PAPER");
    EXPECT_EQ(txt("I16"), "PAPER");
    EXPECT_TRUE(redText("10:00:55, Zerodha Balances not received, Trading stays in PAPER Mode"))
        << console().toStdString();
    EXPECT_EQ(countOf("-- ( P A P E R )"), 1);
    EXPECT_EQ(GUI->H5flag, "RUN");

    // Offline: no request at all, REAL on the balances last read. (The PAPER clip has
    // ended first.)
    ASSERT_TRUE(QTest::qWaitFor([] { return JOL->Audio_Process_ID->state() == QProcess::NotRunning; }, 3000));
    setNetInterfaceSource([] { return QList<NetInterface>{}; });
    GUI->F17_Value = 80000;
    GUI->G17_Value = 75000;
    const int offlineBefore = rest->requests();
    Win->button("I16")->click();
    EXPECT_EQ(rest->requests(), offlineBefore);
    EXPECT_EQ(JOL->MY_TRADE, "REAL");
    EXPECT_EQ(txt("I16"), "REAL");
    EXPECT_EQ(bg("I16"), "#FFE6E6");
    EXPECT_EQ(fg("I16"), "blue");
    EXPECT_DOUBLE_EQ(JOL->Opening_Balance, 80000);
    EXPECT_DOUBLE_EQ(JOL->Live_Balance, 75000);
    EXPECT_EQ(txt("F17"), "80000.00");
    EXPECT_EQ(heldClip(), "Reset_Real_Mode.wav");
    EXPECT_TRUE(console().contains("-- ( R E A L )"));
}

TEST_F(RefreshGrid, OpeningBalanceOfAPaperOnlySession) {
    GUI->A16flag = "PAPER_ONLY";
    GUI->F17_Value = GUI->F17_Value_Prv = 100000;
    Win->setText("F17", "100000.00");
    GUI->H16flagPer = false;
    Win->setText("H16", "TOTAL RISK\n( Rs. )");
    GUI->H17_Value = 3.0;

    struct Typed {
        const char *text;
        const char *shown;
        const char *line;  // the console line it gives, if any
    };
    // Refused texts show the last accepted balance again; Refresh still runs.
    const Typed refused[] = {{"-5", "100000.00", "Paper Balance Cannot be Negative\n"},
                             {"abc", "100000.00", "Paper Balance must be a Number\n"}};
    for (const Typed &t : refused) {
        typeInto("F17", t.text);
        EXPECT_EQ(txt("F17"), t.shown) << t.text;
        EXPECT_TRUE(console().contains(t.line)) << t.text;
        EXPECT_FALSE(JOL->OP_Bal_Changed) << t.text;
        EXPECT_EQ(txt("G17"), "100000.00") << t.text;
    }
    EXPECT_EQ(countOf(PaperLine), 2);

    // No: the typed text is dropped, nothing runs.
    answer = QMessageBox::No;
    typeInto("F17", "60000");
    EXPECT_EQ(txt("F17"), "100000.00");
    EXPECT_FALSE(JOL->Want_ChangeBal);
    EXPECT_EQ(countOf(PaperLine), 2);

    answer = QMessageBox::Yes;
    typeInto("F17", "75000");
    EXPECT_EQ(boxes.last(), "Balance Confirmation");
    EXPECT_EQ(preselected.last(), QMessageBox::Yes);
    EXPECT_EQ(txt("F17"), "75000.00");
    EXPECT_EQ(txt("H16"), "TOTAL RISK\n( % )");
    EXPECT_TRUE(GUI->H16flagPer);
    EXPECT_EQ(txt("H17"), "2.00");
    // Applied by the Refresh that followed.
    EXPECT_FALSE(JOL->OP_Bal_Changed);
    EXPECT_EQ(txt("G17"), "75000.00");
    EXPECT_DOUBLE_EQ(JOL->Opening_Balance, 75000);
    EXPECT_DOUBLE_EQ(JOL->Live_Balance, 75000);
    EXPECT_FALSE(Win->cell("F17")->isEnabled());
    EXPECT_EQ(fg("F17"), "black");
    QFile settings(Paths::TxtSettingPath());
    ASSERT_TRUE(settings.open(QIODevice::ReadOnly));
    EXPECT_EQ(settings.readAll(), QByteArray("75000.0\n75000.0\n2.0\n"));
}

TEST_F(RefreshGrid, OpeningBalanceOutsideAPaperOnlySessionOnlyShowsTheStoredValue) {
    GUI->A16flag.clear();  // before sign-in
    typeInto("F17", "5000");
    EXPECT_EQ(txt("F17"), "0.00");
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(countOf("R E S T A R T E D"), 0);
}

TEST_F(RefreshGrid, APaperBalanceChangeWaitsForTheOpenLeg) {
    GUI->A16flag = "PAPER_ONLY";
    setBalance(90000);
    openLeg(NF);
    typeInto("F17", "60000");
    EXPECT_TRUE(JOL->OP_Bal_Changed);
    EXPECT_EQ(txt("G17"), "90000.00");
    EXPECT_TRUE(Win->cell("F17")->isEnabled());
    EXPECT_TRUE(console().contains("New Opening Balance waits"));

    JOL->leg[NF].LEG = false;
    refresh();
    EXPECT_FALSE(JOL->OP_Bal_Changed);
    EXPECT_EQ(txt("G17"), "60000.00");
    EXPECT_FALSE(Win->cell("F17")->isEnabled());
}

TEST_F(RefreshGrid, AFailedSettingsWriteOrClipStartIsARedLineNotADeadRefresh) {
    GUI->A16flag = "PAPER_ONLY";
    // Something in the way of the file (a read-only folder is no obstacle to root).
    ASSERT_TRUE(QDir().mkpath(Paths::TxtSettingPath()));
    qputenv("JOL_AUDIO_PLAYER", "/nonexistent/player");
    typeInto("F17", "50000");
    EXPECT_TRUE(redText("Could not write " + Paths::TxtSettingPath())) << console().toStdString();
    EXPECT_TRUE(redText("Failed to Play Sound"));
    EXPECT_EQ(countOf(PaperLine), 1);
    EXPECT_EQ(GUI->H5flag, "RUN");
    EXPECT_EQ(txt("G17"), "50000.00");

    qputenv("JOL_AUDIO_PLAYER", "/bin/true");
    refresh();
    EXPECT_EQ(countOf(PaperLine), 2);
}

TEST_F(RefreshGrid, TheRefreshClipWaitsForNoneAndNeedsAudioOn) {
    QProcess *playing = holdPlayingClip();
    refresh();
    EXPECT_EQ(JOL->Audio_Process_ID, playing) << "a clip still playing is not cut off";
    EXPECT_EQ(playing->state(), QProcess::Running);
    EXPECT_EQ(countOf(PaperLine), 1);

    // Audio Off stops it at once; Refresh then plays nothing.
    GUI->I0Status = "AB1234";
    Win->button("I17")->click();
    EXPECT_EQ(txt("I17"), "Audio Off");
    EXPECT_EQ(GUI->I17flag, "Audio Off");
    EXPECT_EQ(playing->state(), QProcess::NotRunning);
    EXPECT_EQ(JOL->Audio_Process_ID, nullptr);
    refresh();
    EXPECT_EQ(JOL->Audio_Process_ID, nullptr);
    EXPECT_EQ(countOf(PaperLine), 2);
}

TEST_F(RefreshGrid, AudioSwitch) {
    GUI->I0Status = "Profile";
    Win->button("I17")->click();
    EXPECT_EQ(GUI->I17flag, "Audio On") << "no profile item chosen yet";

    GUI->I0Status = "Logging";
    GUI->Audio_Dir_Exist = false;
    Win->button("I17")->click();
    EXPECT_TRUE(console().contains("Audio files not available\n"));
    EXPECT_EQ(GUI->I17flag, "Audio On");

    GUI->Audio_Dir_Exist = true;
    Win->button("I17")->click();
    EXPECT_EQ(GUI->I17flag, "Audio Off");
    EXPECT_EQ(bg("I17"), "white");
    Win->button("I17")->click();
    EXPECT_EQ(txt("I17"), "Audio On");
    EXPECT_EQ(bg("I17"), "#FFE6E6");
    EXPECT_EQ(fg("I17"), "blue");
    EXPECT_EQ(heldClip(), "All_Instructions.wav") << "the sign-in's instructions";
}

// Audio Off lets go of a clip it could not stop: the red line says so, and the clip no
// longer held keeps no Refresh clip back once audio is on again.
TEST_F(RefreshGrid, AudioOffLetsGoOfAClipItCouldNotStop) {
    QProcess *stuck = holdPlayingClip();
    setAudioPlayerEnder([](QProcess *) { return false; });
    Win->button("I17")->click();
    setAudioPlayerEnder({});
    EXPECT_EQ(GUI->I17flag, "Audio Off");
    EXPECT_TRUE(redText("The playing clip could not be stopped")) << console().toStdString();
    EXPECT_EQ(JOL->Audio_Process_ID, nullptr);
    EXPECT_EQ(stuck->state(), QProcess::Running) << "the stand-in ender left it playing";

    Win->button("I17")->click();
    EXPECT_EQ(GUI->I17flag, "Audio On");
    refresh();
    EXPECT_EQ(heldClip(), "Reset_Paper_Mode.wav");

    // The handle let go of is freed once its process ends.
    QPointer<QProcess> watch(stuck);
    stuck->kill();
    EXPECT_TRUE(QTest::qWaitFor([&] { return watch.isNull(); }, 5000));
}

TEST_F(RefreshGrid, ModeSwitchNeedsASignedInPaperAndRealSession) {
    GUI->A16flag = "PAPER_ONLY";
    Win->button("I16")->click();
    GUI->A16flag = "PAPER_REAL_BOTH";
    GUI->I0Status = "Profile";
    Win->button("I16")->click();
    EXPECT_TRUE(boxes.isEmpty());
    EXPECT_EQ(GUI->I16flag, "PAPER");
    EXPECT_EQ(countOf("R E S T A R T E D"), 0);
}

TEST_F(RefreshGrid, RiskUnitAndRiskOnTheGrid) {
    setBalance(650);
    GUI->H17_Value = 2.0;
    Win->button("H16")->click();
    EXPECT_EQ(txt("H16"), "TOTAL RISK\n( Rs. )");
    EXPECT_EQ(txt("H17"), "13.00");
    Win->button("H16")->click();
    EXPECT_EQ(txt("H16"), "TOTAL RISK\n( % )");
    EXPECT_EQ(txt("H17"), "2.00");
    EXPECT_DOUBLE_EQ(GUI->H17_Value, 2.0);

    // Enter also ends the editing: each entry runs twice, the second time on its own text.
    struct Typed {
        double balance;
        bool percentUnit;
        const char *text;
        double percent;
        const char *shown;
    };
    const Typed typed[] = {{650, true, "150", 100.0, "100.00"},  {650, true, "-1", 100.0, "100.00"},
                           {600, false, "12", 2.0, "12.00"},     {600, false, "900", 100.0, "600.00"},
                           {600, false, "-12", 100.0, "600.00"}, {600, true, "x", 0.0, "0.00"}};
    for (const Typed &t : typed) {
        setBalance(t.balance);
        GUI->H16flagPer = t.percentUnit;
        typeInto("H17", t.text);
        EXPECT_DOUBLE_EQ(GUI->H17_Value, t.percent) << t.text;
        EXPECT_EQ(txt("H17"), t.shown) << t.text;
    }
    EXPECT_EQ(countOf("Total Risk Cannot be Negative"), 2);

    // The unit stays while a fill rewrites the cells, and before sign-in.
    GUI->H16flagPer = false;
    GUI->Allow_Change = false;
    Win->button("H16")->click();
    EXPECT_FALSE(GUI->H16flagPer);
    GUI->Allow_Change = true;
    GUI->I0Status = "Profile";
    Win->button("H16")->click();
    EXPECT_FALSE(GUI->H16flagPer);
}

TEST_F(RefreshGrid, CtrlRefreshRightAfterAPostedCandleCallIsRefused) {
    JOL->ZDelay = 1;  // the stand-in broker has no candles: retries come at once
    const QString later = "Sorry Try Ctrl + Refresh after 1-Sec.";
    const QString accepted = "Ctrl + Refresh (Forced Resample Time-Frame Data)";
    // The status cycle posts a load after a websocket restart and the links at candle
    // boundaries; each counts as candle work until it has run.
    struct Case {
        const char *what;
        void (*post)();
        bool afterAGiveUp;
    };
    const Case cases[] = {
        {"a load after a restart", DeferredCalls::Login_3MSL_Data, false},
        {"the 3-minute link", DeferredCalls::Update_3MSL_Data, false},
        {"the 5-minute link", DeferredCalls::Update_5MSL_Data, false},
        {"a load after a restart, the last load given up", DeferredCalls::Login_3MSL_Data, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 5000));
        if (c.afterAGiveUp) {
            JOL->Update_SL_Signal = false;
            Login_3MSL_Data();
            ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 5000));
            ASSERT_TRUE(candleLoadGaveUp());
        }
        // Both candles forming: without the posted call, Ctrl + Refresh would reload.
        JOL->curr_3mCandle_forming = JOL->curr_5mCandle_forming = true;
        JOL->Update_SL_Signal = !c.afterAGiveUp;
        c.post();
        EXPECT_TRUE(candleWorkPending());
        EXPECT_FALSE(candleLoadGaveUp()) << "a load is on its way";
        const int mark = console().size();
        refresh(true);
        EXPECT_TRUE(since(mark).contains(Blanks16 + later)) << console().toStdString();
        EXPECT_FALSE(since(mark).contains(accepted));
        EXPECT_FALSE(JOL->ctrl_pressed);
        ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 5000));
    }
    // Once the posted call has run, the forming test decides again.
    JOL->curr_3mCandle_forming = JOL->curr_5mCandle_forming = true;
    JOL->Update_SL_Signal = true;
    const int mark = console().size();
    refresh(true);
    EXPECT_TRUE(since(mark).contains(Blanks16 + accepted));
    ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 5000));
    Reset_Defaults();  // the load gave up: no give-up is left for the tests after this one
}

TEST_F(RefreshGrid, CtrlRefreshOnTheExchangeClock) {
    JOL->ZDelay = 1;  // the stand-in broker has no candles: retries come at once
    // The status cycle's candle-boundary step at that time of the day.
    auto statusPassAt = [](int h, int m, int s, int ms = 0) {
        Clock::freeze(QDateTime(QDate(2026, 12, 17), QTime(h, m, s, ms), Clock::zone()));
        JOL->Update_SL_Signal = true;
        trackCandleCloses(*JOL, Clock::now());
    };
    const QString refused = "Clear all running trades then try Ctrl + Refresh";
    const QString later = "Sorry Try Ctrl + Refresh after 1-Sec.";
    const QString accepted = "Ctrl + Refresh (Forced Resample Time-Frame Data)";

    // A leg open, an entry order pending, a request armed elsewhere: refused.
    JOL->curr_3mCandle_forming = JOL->curr_5mCandle_forming = false;
    statusPassAt(10, 1, 30);
    ASSERT_TRUE(JOL->curr_3mCandle_forming && JOL->curr_5mCandle_forming);
    const std::function<void()> running[] = {
        [] { JOL->leg[SNX].LEG = true; },
        [] { JOL->leg[BNF].buyOrder = Orders::placed({}, {"BANKNIFTY2612451200CE", OrderSide::Buy, 30}, "250101000000124"); },
        [this] { armRequest(BNF, 51200); },
    };
    for (const auto &makeRunning : running) {
        const int mark = console().size();
        makeRunning();
        refresh(true);
        EXPECT_FALSE(JOL->ctrl_pressed);
        EXPECT_TRUE(since(mark).contains(Blanks16 + refused)) << console().toStdString();
        EXPECT_FALSE(since(mark).contains("Forced Resample"));
        JOL->leg[SNX].LEG = false;
        JOL->leg[BNF].buyOrder = OrderTrack{};
        JOL->leg[BNF].SharedPVar.clear();
        JOL->leg[BNF].Intreasted_Trade = JOL->leg[BNF].BOPB_Active = false;
    }
    EXPECT_TRUE(redText(refused));

    // The second after a 3-minute candle closed.
    statusPassAt(10, 3, 0, 500);
    ASSERT_FALSE(JOL->curr_3mCandle_forming);
    int mark = console().size();
    refresh(true);
    EXPECT_TRUE(since(mark).contains(Blanks16 + later));
    EXPECT_TRUE(redText(later));
    EXPECT_FALSE(JOL->ctrl_pressed);

    // Both candles forming again: the candle state reset and loaded again; in "0" the
    // press ends at once.
    statusPassAt(10, 4, 10);
    ASSERT_TRUE(JOL->curr_3mCandle_forming && JOL->curr_5mCandle_forming);
    // An armed request on the displayed index: the body drops it, so it holds nothing back.
    armRequest(NF, 22050);
    GUI->leg[NF].G_Value = 22010;
    Win->setText("G9", "22010.00");
    JOL->df_BU_BE_SL["NF3M"] = {1, 2};
    mark = console().size();
    refresh(true);
    EXPECT_TRUE(since(mark).contains(Blanks16 + accepted)) << console().toStdString();
    EXPECT_TRUE(JOL->leg[NF].SharedPVar.empty());
    EXPECT_FALSE(JOL->leg[NF].BOPB_Active);
    EXPECT_TRUE(redText(accepted));
    EXPECT_FALSE(JOL->ctrl_pressed);
    EXPECT_DOUBLE_EQ(GUI->leg[NF].G_Value, 0.0);
    EXPECT_EQ(txt("G9"), "0.00");
    EXPECT_TRUE(JOL->df_BU_BE_SL.isEmpty());
    // The load has started; the stand-in broker has no candles, so it gives up.
    EXPECT_TRUE(candleWorkPending());
    ASSERT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 5000));
    ASSERT_TRUE(candleLoadGaveUp());

    // After a give-up the forming flags are not renewed: accepted without them. In
    // "DHL" the press lasts until the flash has written the levels.
    JOL->Update_SL_Signal = false;
    JOL->curr_3mCandle_forming = JOL->curr_5mCandle_forming = false;
    GUI->H0Status = "DHL";
    mark = console().size();
    refresh(true);
    EXPECT_TRUE(since(mark).contains(Blanks16 + accepted));
    EXPECT_TRUE(JOL->ctrl_pressed);
    EXPECT_TRUE(QTest::qWaitFor([] { return !JOL->ctrl_pressed; }, 3000));
    EXPECT_TRUE(QTest::qWaitFor([] { return !candleWorkPending(); }, 5000));
}
