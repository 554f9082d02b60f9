// The paper balances Settings.txt keeps in a paper-only session while a new opening
// balance typed into F17 waits for a Refresh without running trades: the file always
// holds the opening balance in force beside the live balance grown from it.
#include "broker/settings_file.h"
#include "commands/refresh.h"
#include "trailing/trailing_env.h"

#include <QLineEdit>
#include <QMessageBox>

namespace {

// A paper-only session at 100000 with one NIFTY call filled at 150 (one lot, bull
// level 22010), the purchase already off the live balance.
class WaitingOpeningBalance : public TrailingShell {
protected:
    void fill() override {
        fillCall(22010.0, 0.6);
        GUI->A16flag = "PAPER_ONLY";
        GUI->H0Status = "0";
        JOL->Opening_Balance = 100000.0;
        GUI->F17_Value = GUI->F17_Value_Prv = 100000.0;
        Win->setText("F17", "100000.00");
        writeSettings("100000.0\n90250.0\n2.0\n");
        // The question boxes are answered Yes.
        Modal::setAnswerer([](QDialog *d) {
            return qobject_cast<QMessageBox *>(d) ? int(QMessageBox::Yes) : int(QDialog::Accepted);
        });
    }
    static void typeInto(const QString &cell, const QString &text) {
        QLineEdit *e = Win->edit(cell);
        e->setText(text);
        QTest::keyClick(e, Qt::Key_Return);
    }
};

} // namespace

TEST_F(WaitingOpeningBalance, TheFileKeepsThePairInForceUntilTheNewBalanceTakesEffect) {
    ASSERT_EQ(txt("G17"), "90250.00");
    typeInto("F17", "60000");
    ASSERT_TRUE(JOL->OP_Bal_Changed);
    EXPECT_EQ(txt("F17"), "60000.00");
    EXPECT_TRUE(console().contains("New Opening Balance waits")) << console().toStdString();

    // The stop sells the lot: the leg's end stores the balances, the live one grown
    // from the opening balance in force, not beside the one still waiting.
    market(22000.0, 140.0);
    pass();
    ASSERT_FALSE(JOL->leg[NF].LEG);
    ASSERT_EQ(txt("G17"), "99350.00");
    EXPECT_EQ(readSettings(), "100000.00\n99350.00\n2.0\n");
    EXPECT_TRUE(JOL->OP_Bal_Changed) << "still waiting";
    EXPECT_EQ(txt("F17"), "60000.00");

    // A Refresh without running trades makes it the balance in force, and the file
    // follows; a later leg's end stores the new pair.
    H5Pressed();
    EXPECT_FALSE(JOL->OP_Bal_Changed);
    EXPECT_DOUBLE_EQ(JOL->Opening_Balance, 60000.0);
    EXPECT_EQ(txt("G17"), "60000.00");
    EXPECT_EQ(readSettings(), "60000.0\n60000.0\n2.0\n");
    Win->setText("G17", "60412.50");
    Save_OB_LB();
    EXPECT_EQ(readSettings(), "60000.00\n60412.50\n2.0\n");
}
