/*
 * Operates the settings window as the trader would and checks what reaches the settings in force,
 * the settings file and the main cycle. The window is modal, so open() stores the actions first
 * and the answerer installed in SetUp() runs them while the window is up. Changes stay in the
 * window until Save; Cancel drops them. Save also writes the file according to the session mode,
 * and a changed strike spacing makes it stop and restart the main cycle. The entry tests tell a
 * typed value from a confirmed one.
 */
#include "alert_fixture.h"

#include "dialogs/alerts.h"
#include "dialogs/settings_window.h"
#include "shell/modal.h"
#include "shell/numbers.h"
#include "shell/timers.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>
#include <functional>
#include <limits>

namespace {

// A file that cannot be opened reads as "<missing>", which keeps it distinct from an empty file
// and lets the table of file contents below name that state.
QByteArray readAll(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// WriteOnly empties an existing file first, and the content is written out when f closes at the
// end. A failed ASSERT leaves just this helper, and the calling test runs on.
void writeFile(const QString &path, const QByteArray &content) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
}

} // namespace

// A modal window gives control back when it has ended, so a test cannot act on it after the call.
// The actions are passed in as a function instead and run by the answerer.
class SettingsWindowTest : public AlertShell {
protected:
    void SetUp() override {
        AlertShell::SetUp();
        path = Paths::TxtSettingPath();
        JOL->Opening_Balance = 100000;
        JOL->Live_Balance = 61234.5;
        GUI->H17_Value = 2.5;
        GUI->A16flag = "PAPER_ONLY";
        // Runs inside SettingsWindow() and reads trader and visible at that time, which is why one
        // answerer set here serves each open() of a test.
        Modal::setAnswerer([this](QDialog *d) {
            auto *w = dynamic_cast<SettingsDialog *>(d);
            EXPECT_NE(w, nullptr);
            // EXPECT_NE records the failure but does not return, so the null pointer has to be
            // stopped here.
            if (!w)
                return 0;
            // Qt gives a widget the keyboard focus only in an active window, so the focus test
            // needs a window that is really shown; the others act on it without this step.
            if (visible) {
                w->show();
                QApplication::setActiveWindow(w);
                EXPECT_TRUE(QTest::qWaitForWindowActive(w));
            }
            if (trader)
                trader(w);
            // The result comes from the button the trader function pressed; a function that
            // presses none leaves it as it was.
            return w->result();
        });
    }

    // Opens the window and lets `what` act in it as the trader.
    void open(std::function<void(SettingsDialog *)> what, bool show = false) {
        // Both have to be set before the call, because the answerer reads them while
        // SettingsWindow() is still running.
        trader = std::move(what);
        visible = show;
        SettingsWindow(nullptr);
    }

    static void click(QWidget *w) { QTest::mouseClick(w, Qt::LeftButton); }
    // Selecting first makes the typed keys replace the old text. No Return is sent, so the value
    // stays unconfirmed.
    static void type(QLineEdit *e, const QString &text) {
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // The colour carries the entry's state: blue for the working value, grey while it is being
    // edited or holds unconfirmed text.
    static bool blue(QLineEdit *e) { return e->styleSheet().startsWith("color:blue;"); }
    static bool grey(QLineEdit *e) { return e->styleSheet().startsWith("color:gray;"); }

    QString path;
    std::function<void(SettingsDialog *)> trader;
    bool visible = false;
};

TEST_F(SettingsWindowTest, OpensWithTheSettingsInForce) {
    // These differ from the start values MIS, 3.0 and Normal, so a window showing fixed defaults
    // would fail.
    JOL->JOL_OTU_option[0] = "NRML";
    JOL->Limit_Factor = -1.5;
    GUI->PL_Level = "Hard";
    // The list is in the order NF, BNF, SNX.
    JOL->JOL_SD_option = {200, 100, 500};
    open([this](SettingsDialog *w) {
        EXPECT_EQ(w->windowTitle(), "Settings");
        EXPECT_EQ(w->geometry(), QRect(winAt(130, 215), QSize(580, 350)));
        EXPECT_TRUE(w->isModal());
        EXPECT_TRUE(w->nrml->isChecked());
        EXPECT_FALSE(w->mis->isChecked());
        EXPECT_EQ(w->gapEntry->text(), "-1.5");
        EXPECT_TRUE(blue(w->gapEntry));
        EXPECT_EQ(w->plButton->text(), "Hard");
        EXPECT_EQ(w->plButton->styleSheet(), "color:white; background-color:red;");
        EXPECT_EQ(w->spacing[NF]->currentText(), "200");
        EXPECT_EQ(w->spacing[BNF]->currentText(), "100");
        EXPECT_EQ(w->spacing[SNX]->currentText(), "500");
        EXPECT_EQ(w->spacing[NF]->count(), 6);
        EXPECT_EQ(w->spacing[BNF]->count(), 5);
        // Save and the level button take no focus, so clicking them does not move it off the
        // entry.
        EXPECT_EQ(w->save->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(w->plButton->focusPolicy(), Qt::NoFocus);
        EXPECT_EQ(w->gapEntry->focusPolicy(), Qt::ClickFocus);
        EXPECT_TRUE(labels(w).contains("(Save will store current Opening Balance, Live Balance & Total Risk)"));
        w->cancel->click();
    });
}

TEST_F(SettingsWindowTest, SaveAppliesEverySettingAndRestartsTheMainCycleOnANewSpacing) {
    // Differs from the 60000 the cycle is started with, so the interval tells a restarted cycle
    // from one that was left running.
    JOL->qel_main_interval = 2000;
    start_schedule("QEL_MAIN", 60000);  // the main cycle runs
    bool stoppedDuringSave = false;
    open([&](SettingsDialog *w) {
        w->nrml->click();
        // Three toggles in all, starting from Normal: the first gives Hard, and the third has to
        // end there again.
        w->togglePL();
        EXPECT_EQ(w->plButton->text(), "Hard");
        w->togglePL();
        w->togglePL();
        w->spacing[NF]->setCurrentText("100");
        type(w->gapEntry, "2.5");  // never confirmed with Return: Save confirms it
        // Looks at the moment the window is accepted: the cycle has to be stopped by then and is
        // seen running again further down.
        QObject::connect(w, &QDialog::accepted, [&] { stoppedDuringSave = !schedule_active("QEL_MAIN"); });
        w->save->click();
    });
    EXPECT_EQ(JOL->JOL_OTU_option.value(0), "NRML");
    EXPECT_EQ(JOL->JOL_OTU_option.value(1), "FUTURE") << "slot 1 is not the window's";
    EXPECT_EQ(JOL->Limit_Factor, 2.5);
    EXPECT_EQ(GUI->PL_Level, "Hard");
    // NIFTY goes from 50 to 100; the other two keep their 100.
    EXPECT_EQ(JOL->JOL_SD_option, (QVector<int>{100, 100, 100}));
    EXPECT_TRUE(stoppedDuringSave);
    // The restart may come after SettingsWindow() has returned, so the event loop gets up to a
    // second for it.
    ASSERT_TRUE(QTest::qWaitFor([] { return schedule_active("QEL_MAIN"); }, 1000));
    EXPECT_EQ(schedule_interval("QEL_MAIN"), 2000);
    EXPECT_TRUE(console().isEmpty()) << "Save writes no console line";
}

TEST_F(SettingsWindowTest, SaveWithoutANewSpacingLeavesTheMainCycleAlone) {
    start_schedule("QEL_MAIN", 60000);
    open([](SettingsDialog *w) {
        w->togglePL();
        // What counts is the final spacing against the one in force, so a change that was taken
        // back does not restart the cycle.
        w->spacing[BNF]->setCurrentText("300");
        w->spacing[BNF]->setCurrentText("100");  // back where it was
        w->save->click();
    });
    EXPECT_EQ(GUI->PL_Level, "Hard");
    // Gives a delayed restart time to show itself before the interval is checked.
    QTest::qWait(20);
    EXPECT_TRUE(schedule_active("QEL_MAIN"));
    EXPECT_EQ(schedule_interval("QEL_MAIN"), 60000) << "not restarted";
}

TEST_F(SettingsWindowTest, CancelOrTheTitleBarCloseAppliesNothing) {
    for (bool titleBar : {false, true}) {
        open([titleBar](SettingsDialog *w) {
            w->nrml->click();
            w->togglePL();
            w->spacing[SNX]->setCurrentText("400");
            type(w->gapEntry, "1.0");
            // Return confirms 1.0 within the window only; the limit factor in force must still be
            // 3.0 after closing.
            QTest::keyClick(w->gapEntry, Qt::Key_Return);
            if (titleBar)
                w->close();
            else
                w->cancel->click();
        });
        // These are the start values, so the second round also begins from an unchanged state.
        EXPECT_EQ(JOL->JOL_OTU_option.value(0), "MIS");
        EXPECT_EQ(JOL->Limit_Factor, 3.0);
        EXPECT_EQ(GUI->PL_Level, "Normal");
        EXPECT_EQ(JOL->JOL_SD_option, (QVector<int>{50, 100, 100}));
        EXPECT_FALSE(QFile::exists(path));
    }
}

TEST_F(SettingsWindowTest, SaveWritesTheSettingsFileBySessionMode) {
    // PAPER_ONLY rewrites the file from the values in memory. PAPER_REAL_BOTH keeps the first two
    // lines as they are, including the blank before 47000.25, and replaces the third, so 2.0
    // becomes 2.5 and the fourth line, 9, is dropped. Without readable balances to keep, it writes
    // those in memory. With no mode the file is neither created nor changed.
    struct Case {
        const char *name;
        const char *mode;
        QByteArray before;  // "<missing>" for no file
        QByteArray after;
    } cases[] = {
        {"paper only, no file", "PAPER_ONLY", "<missing>", "100000.0\n61234.5\n2.5\n"},
        {"paper only, whatever the file held", "PAPER_ONLY", "1.0\n2.0\n3.0\n", "100000.0\n61234.5\n2.5\n"},
        {"paper and real keeps the paper balances byte for byte", "PAPER_REAL_BOTH", "50000.00\n 47000.25\n2.0\n9\n",
         "50000.00\n 47000.25\n2.5\n"},
        {"paper and real, no file", "PAPER_REAL_BOTH", "<missing>", "100000.0\n61234.5\n2.5\n"},
        {"paper and real, no readable balances to keep", "PAPER_REAL_BOTH", "abc\n", "100000.0\n61234.5\n2.5\n"},
        {"no session mode yet", "", "1.0\n2.0\n3.0\n", "1.0\n2.0\n3.0\n"},
        {"no session mode, no file", "", "<missing>", "<missing>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Clears away the file of the row before, or a row that starts from "<missing>" would not
        // have that state.
        QFile::remove(path);
        if (c.before != "<missing>")
            writeFile(path, c.before);
        GUI->A16flag = c.mode;
        open([](SettingsDialog *w) { w->save->click(); });
        EXPECT_EQ(readAll(path), c.after);
    }
}

TEST_F(SettingsWindowTest, NothingIsWrittenFromAValueThatIsNoNumber) {
    writeFile(path, "50000.00\n47000.25\n2.0\n");
    // H17_Value goes into the file in both modes, so a NaN there has to block both.
    for (const char *mode : {"PAPER_ONLY", "PAPER_REAL_BOTH"}) {
        GUI->A16flag = mode;
        GUI->H17_Value = std::nan("");
        open([](SettingsDialog *w) { w->save->click(); });
        EXPECT_EQ(readAll(path), "50000.00\n47000.25\n2.0\n") << mode;
    }
    // A paper-only session writes its balances; one that is no number blocks the write.
    GUI->A16flag = "PAPER_ONLY";
    GUI->H17_Value = 2.5;
    // H17_Value is a number again at this point, so it is the infinite balance that blocks the
    // write.
    JOL->Live_Balance = std::numeric_limits<double>::infinity();
    open([](SettingsDialog *w) { w->save->click(); });
    EXPECT_EQ(readAll(path), "50000.00\n47000.25\n2.0\n");
    // Two saves with NaN and one with infinity make three messages.
    EXPECT_EQ(console().count("Settings.txt not saved"), 3);
}

TEST_F(SettingsWindowTest, AFailedWriteIsReportedAndTheSettingsStillApply) {
    // The Log folder replaced by a file: nothing can be saved there.
    QDir(Paths::log_folder()).removeRecursively();
    // A plain file under the folder's name makes writing inside that folder fail.
    writeFile(Paths::log_folder(), "not a folder");
    start_schedule("QEL_MAIN", 60000);
    open([](SettingsDialog *w) {
        // A new spacing stops the cycle during Save, so the test also covers its restart after a
        // failed write.
        w->spacing[NF]->setCurrentText("200");
        w->save->click();
    });
    EXPECT_TRUE(console().contains("Could not write")) << console().toStdString();
    EXPECT_EQ(JOL->JOL_SD_option.value(0), 200);
    EXPECT_TRUE(QTest::qWaitFor([] { return schedule_active("QEL_MAIN"); }, 1000))
        << "the main cycle runs again whatever happened to the file";
}

TEST_F(SettingsWindowTest, TheLimitFactorCountsOnlyWhenConfirmedAndWithinFiveEitherWay) {
    // The value -5 itself is accepted, while 7 leaves 3.0. In the last row Enter confirms 1.25 and
    // the 9 is refused, so Save falls back to 1.25 and not to the 3.0 the window opened with.
    struct Case {
        const char *name;
        std::function<void(SettingsDialog *)> act;
        double stored;
    } cases[] = {
        {"7 is out of range", [](SettingsDialog *w) { type(w->gapEntry, "7"); }, 3.0},
        {"-5 is the limit", [](SettingsDialog *w) { type(w->gapEntry, "-5"); }, -5.0},
        {"blanks and a sign", [](SettingsDialog *w) { type(w->gapEntry, "  +4.50 "); }, 4.5},
        {"a letter", [](SettingsDialog *w) { type(w->gapEntry, "x"); }, 3.0},
        {"confirmed, then a bad value typed",
         [](SettingsDialog *w) {
             type(w->gapEntry, "1.25");
             QTest::keyClick(w->gapEntry, Qt::Key_Enter);  // the keypad's Enter
             type(w->gapEntry, "9");
         },
         1.25},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Reset for each row, since the row before may have stored another value.
        JOL->Limit_Factor = 3.0;
        open([&c](SettingsDialog *w) {
            c.act(w);
            w->save->click();
        });
        EXPECT_EQ(JOL->Limit_Factor, c.stored);
    }
}

TEST_F(SettingsWindowTest, TheLimitFactorEntryFollowsTheMouseAndTheKeyboard) {
    open(
        [](SettingsDialog *w) {
            QLineEdit *e = w->gapEntry;
            // A click into the entry shows the working value in grey.
            click(e);
            // A failed ASSERT leaves just the lambda; Save is then not pressed, and the checks
            // after open() fail as well.
            ASSERT_TRUE(e->hasFocus());
            EXPECT_EQ(e->text(), "3.0");
            EXPECT_TRUE(grey(e));

            // A letter and Return: the working value comes back, blue, the focus stays.
            type(e, "q");
            QTest::keyClick(e, Qt::Key_Return);
            EXPECT_EQ(e->text(), "3.0");
            EXPECT_TRUE(blue(e));
            EXPECT_TRUE(e->hasFocus());

            // A good value and Return: rewritten in its short form, the window takes the focus.
            type(e, "2");
            QTest::keyClick(e, Qt::Key_Return);
            EXPECT_EQ(e->text(), "2.0");
            EXPECT_TRUE(blue(e));
            EXPECT_FALSE(e->hasFocus());
            // Confirming changes the window's working value; the setting in force follows at Save.
            EXPECT_EQ(w->Gap_Value, 2.0);

            // Typed but unconfirmed, then a click on the window's background: dropped.
            click(e);
            type(e, "2.5");
            // The caption is found by its text and clicked as a piece of background. Such a click
            // drops typed text, unlike the click on a radio button further down.
            QLabel *caption = nullptr;
            for (QLabel *l : w->findChildren<QLabel *>())
                if (l->text() == "Strike Difference")
                    caption = l;
            ASSERT_NE(caption, nullptr);
            click(caption);
            EXPECT_EQ(e->text(), "2.0");
            EXPECT_TRUE(blue(e));
            EXPECT_FALSE(e->hasFocus());

            // Leaving the entry blank puts the working value back; typed text stays grey.
            click(e);
            // Moving to another control turns a blank back into 2.0 but leaves the typed 4 in
            // place, grey and unconfirmed.
            e->clear();
            click(w->mis);
            EXPECT_EQ(e->text(), "2.0");
            EXPECT_TRUE(blue(e));
            click(e);
            type(e, "4");
            click(w->nrml);
            EXPECT_EQ(e->text(), "4");
            EXPECT_TRUE(grey(e));

            // Save does not take the focus and counts the typed value.
            click(e);
            type(e, "-0.5");
            click(w->save);
        },
        true);
    // The value typed last wins: -0.5 was not confirmed with Return, and Save took it over the
    // confirmed 2.0.
    EXPECT_EQ(JOL->Limit_Factor, -0.5);
    // Of the two radio button clicks, the later one, on NRML, counts.
    EXPECT_EQ(JOL->JOL_OTU_option.value(0), "NRML");
}
