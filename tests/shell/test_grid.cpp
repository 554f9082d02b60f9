/*
 * Checks the cell grid of a started shell: which cells exist, in what order and with what text,
 * where they sit, which handler their signals reach, and how fonts and layout react to new sizes
 * and values. The kCells table is the expected picture and is compared with all_widgets index by
 * index, so the table and the creation order have to change together. kindOf and slotOf translate
 * a live widget back into the terms of the tables. The later tests swap the handlers for
 * recorders, resize the window, or count layout requests once the event queue has settled.
 */
#include "shell/globals.h"
#include "shell/handlers.h"
#include "shell/main_window.h"
#include "shell/style.h"
#include "support/shell_fixture.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>

namespace {

// Every cell's name, kind and initial text, row by row and A to I within a row.
struct Expected {
    const char *name;
    char kind;  // L label, B button, E line edit, C combo
    // A null text means the table makes no claim about it: D5 is compared with GUI->D5flag
    // separately, and B6, D6 and F6 go unchecked.
    const char *text;
};

// A name absent from the table belongs either to a slot under a neighbour's span, as D1 lies under
// D0, or to an empty slot such as H1.
const Expected kCells[] = {
    {"A0", 'L', ""}, {"B0", 'L', "BUY CE"}, {"C0", 'L', ""}, {"D0", 'L', "Select Profile\nfor Login / Logout"},
    {"E0", 'L', ""}, {"F0", 'L', "BUY PE"}, {"G0", 'L', ""}, {"H0", 'C', "DHL"}, {"I0", 'C', "Profile"},
    {"A1", 'L', ""}, {"B1", 'L', "ASK"}, {"C1", 'L', "STRIKE"}, {"E1", 'L', "STRIKE"}, {"F1", 'L', "ASK"},
    {"G1", 'L', ""},
    {"A2", 'L', "ITM"}, {"B2", 'L', "0"}, {"C2", 'B', "0"}, {"E2", 'B', "0"}, {"F2", 'L', "0"}, {"G2", 'L', "OTM"},
    {"H2", 'B', "NIFTY"}, {"I2", 'B', ""},
    {"A3", 'L', "ATM"}, {"B3", 'L', "0"}, {"C3", 'B', "0"}, {"D3", 'L', ""}, {"E3", 'B', "0"}, {"F3", 'L', "0"},
    {"G3", 'L', "ATM"}, {"H3", 'B', "BANKNIFTY"}, {"I3", 'B', ""},
    {"A4", 'L', "OTM"}, {"B4", 'L', "0"}, {"C4", 'B', "0"}, {"E4", 'B', "0"}, {"F4", 'L', "0"}, {"G4", 'L', "ITM"},
    {"H4", 'B', "SENSEX"}, {"I4", 'B', ""},
    {"A5", 'L', ""}, {"B5", 'L', ""}, {"C5", 'L', ""}, {"D5", 'E', nullptr}, {"E5", 'L', ""}, {"F5", 'L', ""},
    {"G5", 'L', ""}, {"H5", 'B', "Refresh"},
    {"A6", 'B', ""}, {"B6", 'L', nullptr}, {"D6", 'L', nullptr}, {"F6", 'L', nullptr},
    {"A7", 'L', "INDEX"}, {"B7", 'L', "QUANTITY"}, {"C7", 'L', "SYMBOL"}, {"D7", 'L', "BUY"}, {"E7", 'B', "CHART"},
    {"F7", 'L', "CHART (CMP)"}, {"G7", 'L', "CHART INPUTS"},
    {"G8", 'L', "BULL SL"}, {"H8", 'B', "PROFIT\nPOINTS"}, {"I8", 'L', "BEAR SL"},
    {"A9", 'L', "NIFTY"}, {"B9", 'L', ""}, {"C9", 'L', ""}, {"D9", 'L', ""}, {"E9", 'E', "0.0"}, {"F9", 'L', ""},
    {"G9", 'E', "0.0"}, {"H9", 'E', "15.0"}, {"I9", 'E', "0.0"},
    {"A10", 'L', "BANKNIFTY"}, {"B10", 'L', ""}, {"C10", 'L', ""}, {"D10", 'L', ""}, {"E10", 'E', "0.0"},
    {"F10", 'L', ""}, {"G10", 'E', "0.0"}, {"H10", 'E', "25.0"}, {"I10", 'E', "0.0"},
    {"A11", 'L', "SENSEX"}, {"B11", 'L', ""}, {"C11", 'L', ""}, {"D11", 'L', ""}, {"E11", 'E', "0.0"},
    {"F11", 'L', ""}, {"G11", 'E', "0.0"}, {"H11", 'E', "30.0"}, {"I11", 'E', "0.0"},
    {"A12", 'L', "TRADE(TIME)"}, {"B12", 'L', "INVESTMENT"}, {"C12", 'L', "RISK"}, {"D12", 'L', "SELL"},
    {"E12", 'L', "NEXT TRAIL"}, {"F12", 'L', "T ( P / L )"}, {"G12", 'B', "F ( P / L )"},
    {"H12", 'L', "CURRENT SL"}, {"I12", 'L', "SL(P) / EXIT"},
    {"A13", 'L', "NF"}, {"B13", 'L', ""}, {"C13", 'L', ""}, {"D13", 'L', ""}, {"E13", 'L', ""}, {"F13", 'L', ""},
    {"G13", 'L', ""}, {"H13", 'L', ""}, {"I13", 'B', ""},
    {"A14", 'L', "BNF"}, {"B14", 'L', ""}, {"C14", 'L', ""}, {"D14", 'L', ""}, {"E14", 'L', ""}, {"F14", 'L', ""},
    {"G14", 'L', ""}, {"H14", 'L', ""}, {"I14", 'B', ""},
    {"A15", 'L', "SNX"}, {"B15", 'L', ""}, {"C15", 'L', ""}, {"D15", 'L', ""}, {"E15", 'L', ""}, {"F15", 'L', ""},
    {"G15", 'L', ""}, {"H15", 'L', ""}, {"I15", 'B', ""},
    {"A16", 'L', "PAPER\nONLY"}, {"B16", 'L', "NIFTY\nOPTION-EXPIRY"}, {"C16", 'L', "BANKNIFTY\nOPTION-EXPIRY"},
    {"D16", 'L', "SENSEX\nOPTION-EXPIRY"}, {"E16", 'L', "SCALP\nNORMAL"}, {"F16", 'L', "OPENING\nBALANCE"},
    {"G16", 'L', "LIVE\nBALANCE"}, {"H16", 'B', "TOTAL RISK\n( % )"}, {"I16", 'B', "PAPER"},
    {"B17", 'C', "2023-07-27"}, {"C17", 'C', "2023-07-27"}, {"D17", 'C', "2023-07-27"}, {"E17", 'B', "NORMAL"},
    {"F17", 'E', "0.0"}, {"G17", 'L', "0.0"}, {"H17", 'E', "2.0"}, {"I17", 'B', "Audio On"},
};

// The casts accept subclasses, so a label with extra behaviour still counts as 'L'. The '?'
// fallback matches no row of the table and makes the comparison fail.
char kindOf(QWidget *w) {
    if (qobject_cast<QLabel *>(w))
        return 'L';
    if (qobject_cast<QPushButton *>(w))
        return 'B';
    if (qobject_cast<QLineEdit *>(w))
        return 'E';
    if (qobject_cast<QComboBox *>(w))
        return 'C';
    return '?';
}

// The grid slot that holds a cell (directly or inside its inset box).
QRect slotOf(QWidget *cell) {
    QGridLayout *g = Win->grid();
    for (int i = 0; i < g->count(); ++i) {
        QWidget *w = g->itemAt(i)->widget();
        // A layout item need not hold a widget, hence the null check. The ancestor test finds
        // cells that sit in an inset box, where the grid knows the box and not the cell.
        if (w == cell || (w && w->isAncestorOf(cell))) {
            int r, c, rs, cs;
            g->getItemPosition(i, &r, &c, &rs, &cs);
            // Column and row become x and y, and the spans become width and height. D3 as QRect(3,
            // 2, 1, 3) is therefore column 3, rows 2 to 4.
            return QRect(c, r, cs, rs);
        }
    }
    // The empty rectangle differs from the expected spans, so a cell that is not in the grid fails
    // the comparison.
    return {};
}

} // namespace

TEST_F(StartedShell, TheGridHoldsTheCellsInCreationOrderWithTheirInitialTexts) {
    ASSERT_EQ(std::size(kCells), 142u);
    // Both sizes are asserted before the loop, which indexes the table and the widget list by the
    // same number and would otherwise run past the shorter one.
    ASSERT_EQ(all_widgets.size(), 142);
    for (int i = 0; i < 142; ++i) {
        const Expected &e = kCells[i];
        QWidget *w = all_widgets[i];
        EXPECT_EQ(w->objectName(), e.name) << "creation order at " << i;
        // The lookup by name must give the very widget found by position, which also catches a
        // name registered for a different cell.
        EXPECT_EQ(w, Win->cell(e.name));
        EXPECT_EQ(kindOf(w), e.kind) << e.name;
        if (e.text) {
            EXPECT_EQ(Win->text(e.name), e.text) << e.name;
        }
    }
    EXPECT_EQ(Win->text("D5"), GUI->D5flag);
    EXPECT_EQ(Win->edit("D5")->placeholderText(), "Select Option");
    for (const char *c : {"B17", "C17", "D17"})
        EXPECT_EQ(Win->combo(c)->count(), 1) << c;
    EXPECT_EQ(Win->combo("H0")->count(), 6);
    EXPECT_EQ(Win->combo("I0")->count(), 4);
}

TEST_F(StartedShell, SpansAndEmptySlotsFollowTheLayout) {
    const std::pair<const char *, QRect> spans[] = {
        {"D0", QRect(3, 0, 1, 2)}, {"D3", QRect(3, 2, 1, 3)}, {"H5", QRect(7, 5, 2, 2)},
        {"A7", QRect(0, 7, 1, 2)}, {"E7", QRect(4, 7, 1, 2)}, {"G7", QRect(6, 7, 3, 1)},
        {"A16", QRect(0, 16, 1, 2)}, {"C2", QRect(2, 2, 1, 1)}, {"I17", QRect(8, 17, 1, 1)},
    };
    for (const auto &s : spans)
        EXPECT_EQ(slotOf(Win->cell(s.first)), s.second) << s.first;
    // H1, I1, C6, E6 and G6 hold nothing.
    QGridLayout *g = Win->grid();
    // The points are written as column, row, while itemAtPosition takes the row first, so y is
    // passed before x.
    for (const QPoint p : {QPoint(7, 1), QPoint(8, 1), QPoint(2, 6), QPoint(4, 6), QPoint(6, 6)}) {
        QLayoutItem *item = g->itemAtPosition(p.y(), p.x());
        EXPECT_EQ(item, nullptr) << p.x() << "," << p.y();
    }
}

TEST_F(StartedShell, OnlyTheEmotionAndChartLevelCellsStartDisabled) {
    for (QWidget *w : all_widgets) {
        const bool disabled = QStringList{"D5", "E9", "E10", "E11"}.contains(w->objectName());
        EXPECT_EQ(w->isEnabled(), !disabled) << w->objectName().toStdString();
    }
    EXPECT_EQ(Win->cell("A6")->size(), QSize(20, 20));
}

TEST_F(StartedShell, EveryWiredSignalReachesItsNamedHandler) {
    QStringList calls;
    // Replacing the handlers with recorders keeps the real ones from running, and a signal wired
    // to the wrong handler shows up under that handler's name. The name is captured by value
    // because the loop variable is gone when the handler is called.
    for (const QString &n : Handlers::names())
        Handlers::set(n, [&calls, n] { calls << n; });

    // Buttons: clicked.
    const char *buttons[] = {"C2", "C3", "C4", "E2", "E3", "E4", "H2", "H3", "H4", "I2", "I3", "I4", "H5", "A6",
                             "E7", "H8", "G12", "I13", "I14", "I15", "H16", "I16", "E17", "I17"};
    for (const char *b : buttons) {
        calls.clear();
        Win->button(b)->click();
        // Comparing the whole list checks the count as well: one click has to give one call, and
        // to no other handler.
        EXPECT_EQ(calls, QStringList{QString(b) + "Pressed"}) << b;
    }
    // Combo boxes: a change of the current item, also when the program refills them.
    for (const auto &c : {std::pair<const char *, const char *>{"H0", "H0Pressed"}, {"I0", "I0Pressed"}}) {
        calls.clear();
        // Selecting the item that is already current would signal nothing, so the step goes to a
        // different index.
        Win->combo(c.first)->setCurrentIndex(1);
        EXPECT_EQ(calls, QStringList{c.second}) << c.first;
    }
    for (const char *c : {"B17", "C17", "D17"}) {
        calls.clear();
        // These boxes start with one item, so a second is needed before the index can change.
        // Adding to a box that already has a current item leaves that item current, so the one
        // expected call comes from setCurrentIndex. The three boxes share a handler.
        Win->combo(c)->addItem("2026-12-24");
        Win->combo(c)->setCurrentIndex(1);
        EXPECT_EQ(calls, QStringList{"B17_C17_D17Pressed"}) << c;
    }
    // Line edits: Return runs the handler (through both returnPressed and
    // editingFinished); F17 reacts to Return only.
    for (const char *e : {"E9", "G10", "H11", "I9", "H17", "F17"}) {
        QLineEdit *edit = Win->edit(e);
        // E9 starts disabled, and a disabled edit takes neither focus nor keys.
        edit->setEnabled(true);
        calls.clear();
        edit->setFocus();
        QTest::keyClick(edit, Qt::Key_Return);
        EXPECT_TRUE(calls.contains(QString(e) + "Pressed")) << e;
        // One Return may run the handler twice, so the calls are reduced to a set: the number of
        // calls is left open, but a second handler's name would make the size 2.
        EXPECT_EQ(QSet<QString>(calls.begin(), calls.end()).size(), 1) << e;
    }
    // Leaving F17 without Return calls nothing; leaving H17 does.
    QSignalSpy f17(Win->edit("F17"), &QLineEdit::editingFinished);
    calls.clear();
    // Emitting the signal directly stands for the cell losing focus, without depending on which
    // window is active.
    emit Win->edit("F17")->editingFinished();
    emit Win->edit("H17")->editingFinished();
    EXPECT_EQ(calls, QStringList{"H17Pressed"});
    // E9 with its selection cleared gives it its plain style.
    QLineEdit *e9 = Win->edit("E9");
    e9->setEnabled(true);
    e9->selectAll();
    // selectAll changes the selection too, so what it recorded is dropped and the deselect below
    // is judged alone.
    calls.clear();
    e9->deselect();
    EXPECT_EQ(calls, QStringList{"Deselect_E9"});
}

TEST_F(StartedShell, FontsFollowTheSmallerSideOfTheWindow) {
    Win->resize(1500, 1000);
    // The smaller side is 1000, so the factor is 1000 / 500 and the font has twice the base size.
    // D3 is kept 4 points above the other cells.
    const int big = base_font_size * 1000 / 500;
    EXPECT_EQ(Win->cell("B0")->font().pointSize(), big);
    EXPECT_EQ(Win->cell("D3")->font().pointSize(), big + 4);
    // Here the height of 432 is the smaller side, which takes the font below the base size.
    Win->resize(918, 432);
    EXPECT_EQ(Win->cell("B0")->font().pointSize(), base_font_size * 432 / 500);
}

TEST_F(StartedShell, EveryCellIsTallEnoughForItsTextAtTheDefaultSize) {
    // The window as start-up leaves it: 960 x 510, fonts at the size the resize rule gives.
    ASSERT_EQ(Win->size(), QSize(960, 510));
    QApplication::processEvents();
    ASSERT_EQ(all_widgets.size(), 142);
    for (QWidget *w : all_widgets) {
        const QString text = Win->text(w->objectName());
        // A text of one line has no newline, hence the added one: "PROFIT\nPOINTS" has one newline
        // and needs two line heights.
        const int lines = text.count('\n') + 1;
        const int needed = QFontMetrics(w->font()).height() * lines;
        EXPECT_GE(w->height(), needed) << qPrintable(w->objectName()) << " \"" << qPrintable(text) << "\" is clipped";
    }
    // The index buttons' captions fit across as well.
    for (const char *name : {"H2", "H3", "H4"}) {
        const QPushButton *b = Win->button(name);
        EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text())) << name;
    }
}

namespace {

// Counts the layout requests that reach one widget.
struct LayoutRequests : QObject {
    int seen = 0;
    // Installed on the window, it sees events before the window does. Returning false passes them
    // on, so counting does not stop the layout that is being measured.
    bool eventFilter(QObject *, QEvent *e) override {
        if (e->type() == QEvent::LayoutRequest)
            ++seen;
        return false;
    }
};

// Handling a posted layout request can post further events, so a single round might end before the
// layout is finished.
void settle() {
    for (int i = 0; i < 3; ++i)
        QApplication::processEvents();
}

} // namespace

TEST_F(StartedShell, ANewValueOfTheSameSizeLeavesTheWindowsLayoutAlone) {
    QLabel *d3 = Win->label("D3");
    // The first value is laid out and settled before the filter goes in, so its own layout request
    // is not counted.
    Win->setText("D3", "24012.35");
    settle();
    LayoutRequests requests;
    Win->installEventFilter(&requests);

    // The underlying's value with every tick batch: the cell repaints, the 142 cells of
    // the grid are not laid out again.
    const QRect at = d3->geometry();
    // The values have the same number of digits as the one shown, so the size hint should stay
    // equal and no layout request should reach the window.
    for (const char *v : {"24013.10", "24011.95", "24012.00"}) {
        Win->setText("D3", v);
        settle();
    }
    EXPECT_EQ(requests.seen, 0);
    EXPECT_EQ(Win->text("D3"), "24012.00");
    EXPECT_EQ(d3->geometry(), at);

    // A text of another size is laid out as ever, and comes out as a layout done from
    // scratch places it.
    const QSize narrow = d3->sizeHint();
    Win->setText("D3", "1124012.00");
    settle();
    EXPECT_GE(requests.seen, 1);
    EXPECT_NE(d3->sizeHint(), narrow);
    const QRect wide = d3->geometry();
    const QRect box = d3->parentWidget()->geometry();
    // Both the grid and the inset box's own layout are invalidated, because either could keep old
    // sizes. Activating them computes the places anew, and the cell must not move from where the
    // incremental layout put it.
    Win->grid()->invalidate();
    d3->parentWidget()->layout()->invalidate();
    Win->grid()->activate();
    d3->parentWidget()->layout()->activate();
    EXPECT_EQ(d3->parentWidget()->geometry(), box);
    EXPECT_EQ(d3->geometry(), wide);
    Win->removeEventFilter(&requests);

    // D3 remembers its size hints per text: they are those of a plain label, through
    // values that come back and through a new font and a new sheet.
    QWidget parent;
    // The twin is declared after its parent so that it is destroyed first and detaches itself. The
    // other way round, the parent would delete an object living on the stack.
    QLabel twin(&parent);
    twin.setAlignment(d3->alignment());
    twin.setSizePolicy(d3->sizePolicy());
    // The twin takes over D3's current font and sheet at each call, so a size remembered from an
    // earlier font or sheet shows as a difference.
    const auto same = [&](const QString &text) {
        Win->setText("D3", text);
        twin.setText(text);
        twin.setFont(d3->font());
        twin.setStyleSheet(d3->styleSheet());
        return d3->sizeHint() == twin.sizeHint() && d3->minimumSizeHint() == twin.minimumSizeHint();
    };
    // "24012.35" comes back twice after other texts, so a remembered hint is used again after the
    // label has held a wider and a narrower value.
    for (const char *v : {"24012.35", "1124012.00", "24012.35", "9.05", "24012.35"})
        EXPECT_TRUE(same(v)) << v;
    d3->setFont(QFont("Arial", d3->font().pointSize() + 6));
    EXPECT_TRUE(same("24012.35"));
    d3->setStyleSheet("background-color:green; color:white; border: 9px solid black;");
    EXPECT_TRUE(same("24012.35"));
    EXPECT_TRUE(same("1124012.00"));
}
