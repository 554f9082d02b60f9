/*
 * Checks the alerts raised about a position: how many boxes may be open, which texts and places
 * they get, and what ends them. Target Not Booked and Wrong Stop-Loss do not block, so the tests
 * open them directly, act on the window and look at the flag or pointer that prevents a second
 * one. The immediate-exit and expiry alerts run modal and are answered by a callback installed
 * before the call. Trade Cancelled is queued, so the event loop has to run before it can be seen.
 */
#include "alert_fixture.h"

#include "dialogs/alerts.h"
#include "shell/modal.h"

#include <QMessageBox>
#include <QTextDocument>

using PositionAlerts = AlertShell;

// ---- Target Not Booked: at most one box per index at a time ----

TEST_F(PositionAlerts, TargetNotBookedOpensOncePerIndexUntilClosed) {
    POPUP_UnderlayingTarget("NIFTY");
    // An ASSERT, because first() must not be called on an empty list.
    ASSERT_EQ(shown("Target Not Booked (NIFTY)").size(), 1);
    QDialog *box = shown("Target Not Booked (NIFTY)").first();
    EXPECT_TRUE(JOL->leg[NF].Target_PopUp);
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->geometry(), QRect(winAt(510, 35), QSize(330, 230)));
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(box->windowFlags() & Qt::WindowContextHelpButtonHint);
    EXPECT_EQ(labels(box), (QStringList{"NIFTY - Time : 10:20:30", "Target-Hit in Underlying,", "but not Booked.",
                                        "There is Change in Underlying,", "but No Change in Premium.",
                                        "(Quickly re-analyze Your Trade)"}));

    // A second target event on the same index while its box is open: still one box.
    Clock::advance(5000);
    // The clock now stands at 10:20:35, but the flag set by the first call still blocks a second
    // box.
    POPUP_UnderlayingTarget("NIFTY");
    EXPECT_EQ(shown("Target Not Booked (NIFTY)").size(), 1);
    // Another index has a box of its own.
    POPUP_UnderlayingTarget("SENSEX");
    EXPECT_EQ(shown("Target Not Booked (SENSEX)").size(), 1);
    // The flags are kept per index: boxes for NIFTY and SENSEX leave BANKNIFTY free to open its
    // own.
    EXPECT_FALSE(JOL->leg[BNF].Target_PopUp);

    // OK clears the flag; the next event opens a new box with the new time.
    press(box, "OK");
    EXPECT_FALSE(JOL->leg[NF].Target_PopUp);
    EXPECT_TRUE(shown("Target Not Booked (NIFTY)").isEmpty());
    POPUP_UnderlayingTarget("NIFTY");
    ASSERT_EQ(shown("Target Not Booked (NIFTY)").size(), 1);
    // 10:20:30 plus the 5000 ms advance: the time is read when the box is built, not kept from the
    // earlier one.
    EXPECT_EQ(labels(shown("Target Not Booked (NIFTY)").first()).first(), "NIFTY - Time : 10:20:35");
    // The old box's late destruction must not clear the flag of the new one.
    settle();
    EXPECT_TRUE(JOL->leg[NF].Target_PopUp);
    EXPECT_TRUE(console().isEmpty()) << "alerts write no console line";
}

TEST_F(PositionAlerts, TargetNotBookedClosedAnyOtherWayClearsTheFlagToo) {
    // If a way of closing left Target_PopUp set, this index would get no further alert, so the
    // title-bar close and Escape are tried as well as OK.
    POPUP_UnderlayingTarget("BANKNIFTY");
    shown("Target Not Booked (BANKNIFTY)").first()->close();  // the title-bar button
    EXPECT_FALSE(JOL->leg[BNF].Target_PopUp);
    EXPECT_TRUE(shown("Target Not Booked (BANKNIFTY)").isEmpty());

    // Opening again without settle() in between shows that the index is free before the old box is
    // destroyed.
    POPUP_UnderlayingTarget("BANKNIFTY");
    pressEscape(shown("Target Not Booked (BANKNIFTY)").first());
    EXPECT_FALSE(JOL->leg[BNF].Target_PopUp);
    EXPECT_TRUE(shown("Target Not Booked (BANKNIFTY)").isEmpty());

    POPUP_UnderlayingTarget("DOW JONES");  // not an index of ours
    EXPECT_FALSE(JOL->leg[NF].Target_PopUp || JOL->leg[BNF].Target_PopUp || JOL->leg[SNX].Target_PopUp);
}

// ---- Wrong Stop-Loss ----

TEST_F(PositionAlerts, WrongStopLossShowsTheValuesOfItsOpeningAndStaysUntilOk) {
    GuiLeg &g = GUI->leg[BNF];
    g.E7flag = "CHART";
    // For BULL the stop comes from G_Value, for BEAR from I_Value; 25 is shown with one decimal,
    // as "25.0".
    g.G_Value = 25;
    POPUP_BNF_WSL("BULL", 48250.5);
    ASSERT_EQ(shown("Wrong Stop-Loss (BANKNIFTY)").size(), 1);
    QDialog *box = shown("Wrong Stop-Loss (BANKNIFTY)").first();
    EXPECT_EQ(g.WSL_Window, box);
    EXPECT_FALSE(box->isModal());
    EXPECT_EQ(box->geometry(), QRect(winAt(510, 35), QSize(330, 225)));
    EXPECT_EQ(labels(box), (QStringList{"Time : 10:20:30", "Check BANKNIFTY - BULL SL", "Trade in CHART",
                                        "CHART (CMP) : 48250.5", "BULL SL : 25.0",
                                        "Wait / Click Refresh to Cancel Trade"}));

    // Further passes that still cannot size the leg open nothing more.
    g.G_Value = 30;
    POPUP_BNF_WSL("BULL", 48300);
    // Called through the general function and for the other direction: the limit is one box per
    // index, not one per direction.
    POPUP_WSL(BNF, "BEAR", 48300);
    EXPECT_EQ(shown("Wrong Stop-Loss (BANKNIFTY)").size(), 1);
    EXPECT_EQ(labels(box).at(4), "BULL SL : 25.0") << "the box keeps the values of its opening";

    // The title-bar close and Escape leave it open.
    box->close();
    pressEscape(box);
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(g.WSL_Window, box);

    // OK clears the pointer, and with it the block on a new box, which then shows the 30 set
    // meanwhile.
    press(box, "OK");
    EXPECT_TRUE(g.WSL_Window.isNull());
    EXPECT_TRUE(shown("Wrong Stop-Loss (BANKNIFTY)").isEmpty());
    POPUP_BNF_WSL("BULL", 48300);
    EXPECT_EQ(labels(shown("Wrong Stop-Loss (BANKNIFTY)").first()).at(4), "BULL SL : 30.0");
}

TEST_F(PositionAlerts, WrongStopLossModeLineCarriesTheLevelOnlyInLevelModes) {
    // The CHART row carries a level of 22000 that must not appear in its mode line. The BO row
    // uses 0 to show that a zero level is still printed, as "0.0", and not taken for a missing
    // one.
    struct Case {
        const char *mode;
        double level;
        const char *bullBear;
        double stop;
        QStringList middle;
    } cases[] = {
        {"CHART", 22000, "BEAR", 22100, {"Trade in CHART", "CHART (CMP) : 22050.25", "BEAR SL : 22100.0"}},
        {"CHART ( BO )", 0, "BULL", 0, {"Trade in CHART ( BO ) : 0.0", "CHART (CMP) : 22050.25", "BULL SL : 0.0"}},
        {"CHART ( PB )", 21990.5, "BEAR", 2.5,
         {"Trade in CHART ( PB ) : 21990.5", "CHART (CMP) : 22050.25", "BEAR SL : 2.5"}},
    };
    for (const Case &c : cases) {
        GuiLeg &g = GUI->leg[NF];
        g.E7flag = c.mode;
        g.E_Value = c.level;
        (QString(c.bullBear) == "BULL" ? g.G_Value : g.I_Value) = c.stop;
        // The mode, level and stop are set first because the box takes its values when it opens.
        POPUP_NF_WSL(c.bullBear, 22050.25);
        ASSERT_FALSE(g.WSL_Window.isNull()) << c.mode;
        // Positions 2 to 4 are the mode, price and stop lines; the time and the index line come
        // before them.
        EXPECT_EQ(labels(g.WSL_Window).mid(2, 3), c.middle) << c.mode;
        EXPECT_EQ(labels(g.WSL_Window).at(1), QString("Check NIFTY - %1 SL").arg(c.bullBear));
        // The entry cycle closes it once the leg can be sized.
        QWidget *box = g.WSL_Window;
        closeWrongStopLossBox(NF);
        EXPECT_TRUE(g.WSL_Window.isNull());
        EXPECT_FALSE(box->isVisible());
        EXPECT_EQ(qobject_cast<QDialog *>(box)->result(), QDialog::Accepted);
    }
    closeWrongStopLossBox(NF);  // nothing open: nothing happens
    EXPECT_TRUE(GUI->leg[NF].WSL_Window.isNull());
}

// ---- Modal alerts: one box per event ----

TEST_F(PositionAlerts, ImmExitCancelledAndExpiryDayRunModalOncePerCall) {
    // Holds copies of what a box looked like while it was open, since the boxes may be gone when
    // the checks run.
    struct Seen {
        QString title;
        QRect geometry;
        QStringList labels;
        bool onTop;
    };
    QVector<Seen> seen;
    // Stands in for the trader: each modal box is handed over here, recorded and then ended by its
    // OK button. Recording comes first, so the state is the one before the answer.
    Modal::setAnswerer([&](QDialog *d) {
        seen.push_back({d->windowTitle(), d->geometry(), labels(d), bool(d->windowFlags() & Qt::WindowStaysOnTopHint)});
        // A box without such a button is not pressed and gives back its result as it stands.
        if (auto *ok = d->findChild<QPushButton *>("OK"))
            ok->click();
        return d->result();
    });

    // The caller passes place and size for this alert, whereas ExpiryDayPopup() picks its own.
    POPUP_ImmExit_CANCEL(Win->x() + 100, Win->y() + 275, 300, 195, "NIFTY");
    POPUP_ImmExit_CANCEL(Win->x() + 300, Win->y() + 245, 300, 195, "BANKNIFTY");
    ExpiryDayPopup("NIFTY");
    ExpiryDayPopup("SENSEX");

    // Checked before the list is indexed, since a missing box would otherwise mean a read out of
    // range.
    ASSERT_EQ(seen.size(), 4);
    EXPECT_EQ(seen[0].title, "Imm Exit Cancelled ( NIFTY )");
    EXPECT_EQ(seen[0].geometry, QRect(winAt(100, 275), QSize(300, 195)));
    EXPECT_EQ(seen[1].title, "Imm Exit Cancelled ( BANKNIFTY )");
    EXPECT_EQ(seen[1].geometry, QRect(winAt(300, 245), QSize(300, 195)));
    // This label is HTML too; the document turns it into the plain lines the trader reads.
    QTextDocument doc;
    doc.setHtml(seen[0].labels.at(0));
    EXPECT_EQ(doc.toPlainText(), "NIFTY\n\nDue to faster price movement,\ncouldn't catch your exit price.\n\n"
                                 "Immediate Exit Order Cancelled\n\nYou can Try Again\n");
    EXPECT_EQ(seen[2].title, "Expiry Day (NIFTY)");
    EXPECT_EQ(seen[3].title, "Expiry Day (SENSEX)");
    EXPECT_EQ(seen[2].geometry, QRect(winAt(290, 300), QSize(250, 130)));
    EXPECT_EQ(seen[3].geometry, seen[2].geometry) << "two expiry boxes open at the same place";
    EXPECT_EQ(seen[3].labels.at(0), "Today is SENSEX Expiry Day\n\nAll OTM Strike will become Zero");
    EXPECT_TRUE(seen[2].onTop);
    EXPECT_TRUE(console().isEmpty());
}

TEST_F(PositionAlerts, TradeCancelledAppearsAfterTheRaisingPassOncePerDroppedRequest) {
    // Two dropped requests of the same index give two boxes, unlike Target Not Booked and Wrong
    // Stop-Loss.
    Show_Trade_Cancelled("NIFTY");
    Show_Trade_Cancelled("NIFTY");
    // The entry pass goes on: nothing is shown before it returns to the event loop.
    EXPECT_TRUE(shown("Trade Cancelled").isEmpty());
    settle();
    const QList<QDialog *> boxes = shown("Trade Cancelled");
    ASSERT_EQ(boxes.size(), 2);
    // shown() returns plain dialogs; the icon, buttons and text need the message box type.
    auto *box = qobject_cast<QMessageBox *>(boxes.first());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->icon(), QMessageBox::Information);
    EXPECT_EQ(box->standardButtons(), QMessageBox::Ok);
    EXPECT_EQ(box->text(), "Your NIFTY Trade is Cancelled,\n\nSPOT LOSS is more than RISK in Trade,\n\n"
                           "You can not buy even a Single Lot,\n\nTo clear Trade click on Refresh.");
    EXPECT_TRUE(box->windowFlags() & Qt::WindowStaysOnTopHint);
    QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    // Closing one leaves the other: each has to be acknowledged by itself.
    EXPECT_EQ(shown("Trade Cancelled").size(), 1);
}
