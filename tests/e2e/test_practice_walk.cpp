// The README's "Practise a trade" walk, step by step: the market moved through the
// sandbox's control endpoint with the bodies of the README's curl commands, the cells
// typed and clicked as it says, and every line and figure it names checked. A change
// that moves them has to change the README with them.
#ifdef JOL_HAVE_SANDBOX
#include "sandbox/http_client.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/modal.h"
#include "support/signed_in_sandbox.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

class PracticeWalk : public SignedInSandbox {
protected:
    // The README's instant and seed: Monday 2026-12-14 10:00, seed 1.
    QDateTime instant() const override { return QDateTime(QDate(2026, 12, 14), QTime(10, 0), QTimeZone(19800)); }
    SandboxOptions sandboxOptions() const override {
        SandboxOptions o;
        o.seed = 1;
        return o;
    }
    void beforeSignIn() override {
        Modal::setAnswerer([this](QDialog *d) {
            boxes << d->windowTitle();
            return d->windowTitle() == "Confirmation" ? int(QMessageBox::Yes) : int(QDialog::Accepted);
        });
    }

    // One of the README's curl commands: its body, posted to the control endpoint.
    void step(const char *body) {
        const qint64 before = env->sb().batchesSent();
        const HttpReply r = httpRequest("POST", env->sb().restUrl() + "/_sandbox/step", QString(), body);
        ASSERT_EQ(r.status, 200) << r.body.constData();
        ASSERT_TRUE(QTest::qWaitFor([&] { return env->sb().batchesSent() > before + 1; }, 5000));
    }
    // A click into the cell, as the trader's (the cursor lands inside the figure already
    // there), Ctrl+A over that figure unless `selectAll` is false, then the keys; what
    // the cell shows before any Return.
    static QString keysInto(const char *cell, const QString &keys, bool selectAll) {
        QLineEdit *e = Win->edit(cell);
        if (!e) {
            ADD_FAILURE() << "no cell " << cell;
            return {};
        }
        // The window manager brings the clicked window forward; the offscreen platform
        // has none, and the dialogs of the sign-in left no window active.
        QWidget *window = e->window();
        if (QApplication::activeWindow() != window) {
            window->activateWindow();
            if (!QTest::qWaitForWindowActive(window)) {
                ADD_FAILURE() << "the main window cannot be made active";
                return e->text();
            }
        }
        QTest::mouseClick(e, Qt::LeftButton);
        // The keys go where the keyboard sends them: to the widget with the focus.
        QWidget *focused = QApplication::focusWidget();
        if (focused != e) {
            ADD_FAILURE() << cell << " has no focus after the click";
            return e->text();
        }
        if (selectAll)
            QTest::keyClick(focused, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(focused, keys);
        return e->text();
    }
    // A figure entered as the README says: click, Ctrl+A, the keys, Return.
    static void type(const char *cell, const QString &keys) {
        const QString shown = keysInto(cell, keys, true);
        EXPECT_EQ(shown.toStdString(), keys.toStdString()) << cell << ": the keys mixed into the figure already there";
        if (QWidget *focused = QApplication::focusWidget())
            QTest::keyClick(focused, Qt::Key_Return);
    }
    bool shows(const QString &line, int ms = 8000) {
        return QTest::qWaitFor([&] { return console().contains(line); }, ms);
    }

    QStringList boxes;
};

} // namespace

TEST_F(PracticeWalk, TheReadmesTradeGivesTheReadmesFigures) {
    // 3. Hold the market.
    step(R"({"levels":{"NIFTY":24650},"quotes":{"NIFTY26D1524650CE":[69.5,70]}})");
    ASSERT_TRUE(QTest::qWaitFor([] { return Win->text("C3") == "24650" && Win->text("B3") == "70.00"; }, 8000))
        << Win->text("C3").toStdString() << " " << Win->text("B3").toStdString();
    EXPECT_EQ(Win->text("C2"), "24600");
    EXPECT_EQ(Win->text("C4"), "24700");

    // 4. The stop and the risk.
    Win->combo("H0")->setCurrentText("0");
    EXPECT_TRUE(boxes.contains("Time Frame Selection"));
    type("G9", "24610");
    // Without the Ctrl+A the key goes in where the click left the cursor, among the old
    // figure's digits, as the README warns; the cell keeps the focus, and its figure
    // is not taken, until Return.
    const QString oldRisk = Win->text("H17");
    const double riskInForce = GUI->H17_Value;
    ASSERT_FALSE(oldRisk.isEmpty());
    const QString mixed = keysInto("H17", "1", false);
    EXPECT_EQ(mixed.size(), oldRisk.size() + 1) << oldRisk.toStdString() << " became " << mixed.toStdString();
    EXPECT_EQ(GUI->H17_Value, riskInForce);
    type("H17", "1");
    EXPECT_TRUE(QTest::qWaitFor([] { return Win->text("A3") == "ATM (03)"; }, 8000)) << Win->text("A3").toStdString();

    // 5. The buy.
    Win->button("C3")->click();
    ASSERT_TRUE(shows("Started NIFTY Trailing Position ( C2 )")) << console().toStdString();
    for (const char *line : {"NW-PO NIFTY26D1524650CE Order (Qty-3), Tried at: 72.1(24650.00)",
                             "NW-PO NIFTY26D1524650CE Order (Qty-3), Bought at: 70.0(24650.0)",
                             "NW-PO NIFTY26D1524650CE Order (Qty-3), SL at: 50.0(24610.0)",
                             "NW-PO NIFTY26D1524650CE Order (Qty-3), Risk at: 3900.0",
                             "NW-PO NIFTY26D1524650CE Order (Qty-3), Will Trail at: 77.5(24665.0)"})
        EXPECT_TRUE(console().contains(line)) << line;

    // 6. The first target.
    step(R"({"levels":{"NIFTY":24666},"quotes":{"NIFTY26D1524650CE":[77.5,78]}})");
    ASSERT_TRUE(shows("Next (Qty-1), Will Trail at: 85.0(24680.0)")) << console().toStdString();
    for (const char *line : {"Target Hit in Underlaying: 77.5(24666.0)", "Half Profit (Qty-2), Booked at: 77.5(24666.0)",
                             "Order (Qty-1), SL at: 70.0(24650.0)"})
        EXPECT_TRUE(console().contains(line)) << line;
    EXPECT_TRUE(Win->text("G13").startsWith("975.00")) << Win->text("G13").toStdString();

    // 7. The second target.
    step(R"({"levels":{"NIFTY":24681},"quotes":{"NIFTY26D1524650CE":[85,85.5]}})");
    EXPECT_TRUE(shows("SL is 2-Time Modified, at: (24665.0)")) << console().toStdString();

    // 8. Back under the stop.
    step(R"({"levels":{"NIFTY":24660},"quotes":{"NIFTY26D1524650CE":[74.5,75]}})");
    ASSERT_TRUE(shows("Final P/L: 1267.5")) << console().toStdString();
    EXPECT_TRUE(console().contains("U_SL Taken (Qty-1), at: 74.5(24660.0)"));
    EXPECT_TRUE(QTest::qWaitFor([] { return Win->text("G17") == "501267.50"; }, 3000)) << Win->text("G17").toStdString();
    EXPECT_EQ(Win->text("I13"), "SL HIT (U)");

    // 9. Logout: the console as a PDF.
    Win->combo("I0")->setCurrentText("Logout");
    EXPECT_TRUE(boxes.contains("Confirmation"));
    EXPECT_EQ(QDir(Paths::log_folder()).entryList({"Trade_Log_20261214_*.pdf"}).size(), 1);
}
#endif
