// The emotion list file and the pick list on D5.
#include "shell/emotion.h"
#include "shell/globals.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

TEST(EmotionFile, FirstWordOfEachLineUntilTheFirstBlankLine) {
    struct Case {
        const char *text;
        QStringList words;
    };
    // Blanks before a word are skipped and the word ends at the next blank, so "   Anxious  "
    // gives "Anxious". The first blank line stops the reading even at the very top, which is why
    // "\nCalm\nGreedy\n" gives no words. A leading byte order mark must not become part of the
    // first word.
    const Case cases[] = {
        {"Calm and collected\n   Anxious  \n\nGreedy\n", {"Calm", "Anxious"}},
        {"\nCalm\nGreedy\n", {}},
        {"", {}},
        {"Calm\r\nGreedy\r\n", {"Calm", "Greedy"}},
        {"Calm\tdown\n\t \nGreedy", {"Calm"}},  // a line of blanks ends the list too
        {"Calm\nCalm\nFearful", {"Calm", "Calm", "Fearful"}},
        {"\xEF\xBB\xBF" "Calm\n", {"Calm"}},
        {"Ängstlich ruhig\n", {"Ängstlich"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(parseEmotionText(QString::fromUtf8(c.text)), c.words) << c.text;
}

TEST(EmotionFile, MissingFileIsCreatedWithTheElevenDefaults) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Setup_Emotion.txt";
    const QStringList words = readOrCreateEmotionFile(path);
    const QStringList expected{"Afraid",   "Anxious", "Depression", "Desperation", "Euphoric", "Excited",
                               "Hopeful",  "Optimistic", "Panicked", "Relieved", "Thrilled"};
    EXPECT_EQ(words, expected);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // The bytes are compared as well as the returned words, because the file must hold one word
    // per line with a newline after the last one.
    EXPECT_EQ(QString::fromUtf8(f.readAll()), expected.join('\n') + '\n');
}

TEST(EmotionFile, AnExistingFileIsReadAndNeverRewritten) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Setup_Emotion.txt";
    // The leading blank line makes this file read as an empty list. An empty result must not be
    // mistaken for a missing file, or the user's content would be replaced by the defaults.
    const QByteArray content = "\nCalm\n";
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    EXPECT_TRUE(readOrCreateEmotionFile(path).isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), content);
}

// Gives each test fresh JOL and GUI globals, so words or a D5flag set by one test don't reach the
// next. The window is made on request, since the start-up test needs none.
class EmotionState : public ::testing::Test {
protected:
    void SetUp() override {
        JOL = new QEL_JOL(std::make_shared<SharedNamespace>());
        GUI = new QEL_GUI;
    }
    void TearDown() override {
        // The widgets go first, while the globals that the picker works with still exist.
        window.reset();
        delete JOL;
        JOL = nullptr;
        delete GUI;
        GUI = nullptr;
    }
    // A window with D5 and another cell to click on, shown offscreen.
    void makeWindow() {
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        d5 = new QLineEdit("Optimistic");
        d5->setObjectName("D5");
        other = new QPushButton("Refresh");
        layout->addWidget(other);  // above D5: the list opens below it
        layout->addWidget(d5);
        window->resize(400, 300);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    // Owns the layout and, through it, both cells below; the raw pointers are valid only until the
    // window is reset.
    std::unique_ptr<QWidget> window;
    QLineEdit *d5 = nullptr;
    QPushButton *other = nullptr;
};

TEST_F(EmotionState, StartUpTakesTheFirstWordOrKeepsTheDefault) {
    const QString path = Paths::Setup_EmotionPath();
    QFile::remove(path);
    // The folder has to exist before the list can be written, since opening a file for writing
    // does not create its parent folders.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));

    loadEmotionList();  // no file yet
    EXPECT_EQ(JOL->Setup_Emotion.size(), 11);
    EXPECT_EQ(GUI->D5flag, "Afraid");
    EXPECT_TRUE(QFile::exists(path));

    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("\nCalm\n");
    }
    // A word other than the "Afraid" set by the first load shows that an empty list leaves D5flag
    // untouched instead of resetting it.
    GUI->D5flag = "Optimistic";
    loadEmotionList();
    EXPECT_TRUE(JOL->Setup_Emotion.isEmpty());
    EXPECT_EQ(GUI->D5flag, "Optimistic");
    QFile::remove(path);
}

TEST_F(EmotionState, PressOpensTheListUnderTheCellAndAPickSetsTheWord) {
    JOL->Setup_Emotion = QStringList{"Calm", "Greedy", "Fearful"};
    makeWindow();
    EmotionPicker *picker = Setup_Emotion(d5);
    ASSERT_TRUE(picker);
    QListWidget *list = picker->D5listbox;
    EXPECT_TRUE(d5->isReadOnly());
    EXPECT_FALSE(list->isVisible());

    QTest::mouseClick(d5, Qt::LeftButton);
    EXPECT_EQ(d5->text(), "Select Option");
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->count(), 3);
    EXPECT_EQ(list->item(1)->text(), "Greedy");
    // The list is placed in screen coordinates, so the cell's lower left corner is mapped to
    // global before comparing. It takes the cell's width and a fixed height of 100.
    EXPECT_EQ(list->geometry(), QRect(d5->mapToGlobal(QPoint(0, d5->height())), QSize(d5->width(), 100)));

    // A press inside the list leaves it open; Return activates the current word.
    const QRect second = list->visualItemRect(list->item(1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    EXPECT_TRUE(list->isVisible());
    // The row is set explicitly, so the Return below activates "Greedy" without depending on what
    // the click before it made current.
    list->setCurrentRow(1);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(d5->text(), "Greedy");
    EXPECT_EQ(GUI->D5flag, "Greedy");
    EXPECT_FALSE(list->isVisible());

    // Reopened, the list is built afresh: no word twice.
    QTest::mouseClick(d5, Qt::LeftButton);
    EXPECT_EQ(list->count(), 3);
}

TEST_F(EmotionState, PressElsewhereClosesTheListAndKeepsTheLastPick) {
    JOL->Setup_Emotion = QStringList{"Calm", "Greedy"};
    GUI->D5flag = "Calm";
    makeWindow();
    EmotionPicker *picker = Setup_Emotion(d5);
    QTest::mouseClick(d5, Qt::LeftButton);
    ASSERT_TRUE(picker->D5listbox->isVisible());

    QTest::mouseClick(other, Qt::LeftButton);
    EXPECT_FALSE(picker->D5listbox->isVisible());
    // The prompt written by the press stays in the cell although no word was picked, so the cell's
    // text and D5flag differ here: D5flag is what holds the last pick.
    EXPECT_EQ(d5->text(), "Select Option");
    EXPECT_EQ(GUI->D5flag, "Calm");

    // Activation without a selected item leaves the prompt.
    picker->D5listbox->clearSelection();
    picker->list_select();
    EXPECT_EQ(d5->text(), "Select Option");
    EXPECT_EQ(GUI->D5flag, "Calm");
}

TEST_F(EmotionState, AnEmptyListOpensNothing) {
    makeWindow();
    // SetUp made a new JOL and no words are put into it, so the press still writes the prompt but
    // has nothing to show.
    EmotionPicker *picker = Setup_Emotion(d5);
    QTest::mouseClick(d5, Qt::LeftButton);
    EXPECT_EQ(d5->text(), "Select Option");
    EXPECT_FALSE(picker->D5listbox->isVisible());
    EXPECT_EQ(picker->D5listbox->count(), 0);
}

} // namespace
