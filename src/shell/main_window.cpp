#include "shell/main_window.h"

#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/handlers.h"
#include "shell/numbers.h"
#include "shell/style.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QLocale>
#include <QVBoxLayout>

namespace {

enum class Kind { Label, Button, Edit, Combo };

// Named styles of the grid: flat lists of entries, as the style function expects.
namespace Style {
const char *GreenHeader = "background-color: #99FF99; color: black; font-weight: bold";
const char *PinkHeader = "background-color: #FF99FF; color: black; font-weight: bold";
const char *GreenCaption = "background-color: #99FF99; color: black";
const char *PinkCaption = "background-color: #FF99FF; color: black";
const char *GreenMoneyness = "background-color: #99FF99; color: gray";
const char *PinkMoneyness = "background-color: #FF99FF; color: gray";
const char *WhiteValue = "background-color: white; color: black";
const char *WhiteButton = "background-color: white; color: blue";
const char *YellowCaption = "background-color: #FFFFCC; color: black";
const char *YellowFlatButton = "background-color: #FFFFCC; color: blue; border: none";
const char *GreyCaption = "background-color: #D6D6D2; color: black";
const char *GreyFlatButton = "background-color: #D6D6D2; border: none";
const char *BlueEntry =
    "background-color: white; color: blue; border: none; selection-background-color: lightgray; outline: none";
const char *BlackEntry =
    "background-color: white; color: black; border: none; selection-background-color: lightgray; outline: none";
const char *Combo = "color: blue";
const char *D0 = "background-color: #06776D; color: white";
const char *D3 = "background-color: yellow; color: black; font-weight: bold; border: 3px solid black";
const char *D5 = "background-color: white; color: blue; border: 1px solid black";
const char *H5 = "background-color: #FCDFFF; color: blue";
const char *G7 = "background-color: #0F72DB; color: white";
} // namespace Style

struct Inset {
    int l = -1, t = 0, r = 0, b = 0;
    bool any() const { return l >= 0; }
};

struct CellSpec {
    QString name;
    Kind kind;
    QString text;
    const char *style;
    Inset inset;
    QString handler;   // wired handler, empty for none
    int rowSpan = 1;
    int colSpan = 1;
    int row = -1;      // top-left slot when it differs from the name (D3)
    QStringList items; // combo items
};

int rowOf(const QString &name) { return name.mid(1).toInt(); }
int colOf(const QString &name) { return name.at(0).toLatin1() - 'A'; }

bool isFiller(const QString &name) {
    static const QStringList fillers{"A0", "C0", "E0", "G0", "A1", "G1", "A5", "B5", "C5", "E5", "F5", "G5"};
    return fillers.contains(name);
}

// Cells of one input row (9, 10, 11) or position row (13, 14, 15).
void inputRow(QVector<CellSpec> &out, Leg leg) {
    const IndexInfo &s = indexInfo(leg);
    const int r = s.inputRow;
    const int top = leg == NF ? 3 : 0;
    const QString n = QString::number(r);
    out.push_back({"A" + n, Kind::Label, s.name, Style::GreyCaption, {}, {}});
    for (const char *c : {"B", "C", "D"})
        out.push_back({c + n, Kind::Label, "", Style::WhiteValue, {0, top, 3, 3}, {}});
    out.push_back({"E" + n, Kind::Edit, "0.0", Style::BlackEntry, {0, top, 3, 3}, "E" + n + "Pressed"});
    out.push_back({"F" + n, Kind::Label, "", Style::WhiteValue, {0, top, 3, 3}, {}});
    out.push_back({"G" + n, Kind::Edit, "0.0", Style::BlueEntry, {0, top, 3, 3}, "G" + n + "Pressed"});
    out.push_back({"H" + n, Kind::Edit, Num::shortest(s.defPP), Style::BlueEntry, {0, top, 3, 3},
                   "H" + n + "Pressed"});
    out.push_back({"I" + n, Kind::Edit, "0.0", Style::BlueEntry, {0, top, 0, 3}, "I" + n + "Pressed"});
}

void positionRow(QVector<CellSpec> &out, Leg leg) {
    const IndexInfo &s = indexInfo(leg);
    const QString n = QString::number(s.positionRow);
    const int top = leg == NF ? 3 : 0;
    out.push_back({"A" + n, Kind::Label, s.prefix, Style::GreyCaption, {}, {}});
    for (const char *c : {"B", "C", "D", "E", "F", "G", "H"})
        out.push_back({c + n, Kind::Label, "", Style::WhiteValue, {0, top, 3, 3}, {}});
    out.push_back({"I" + n, Kind::Button, "", Style::WhiteButton, {0, leg == NF ? 7 : 0, 0, 3}, "I" + n + "Pressed"});
}

QVector<CellSpec> cellTable() {
    const QDate today = Clock::today();
    const QTime now = Clock::time();
    const QLocale loc;
    QVector<CellSpec> t;
    // Header, rows 0 and 1
    t.push_back({"A0", Kind::Label, "", Style::GreenHeader, {}, {}});
    t.push_back({"B0", Kind::Label, "BUY CE", Style::GreenHeader, {}, {}});
    t.push_back({"C0", Kind::Label, "", Style::GreenHeader, {}, {}});
    t.push_back({"D0", Kind::Label, "Select Profile\nfor Login / Logout", Style::D0, {0, 0, 0, 0}, {}, 2});
    t.push_back({"E0", Kind::Label, "", Style::PinkHeader, {}, {}});
    t.push_back({"F0", Kind::Label, "BUY PE", Style::PinkHeader, {}, {}});
    t.push_back({"G0", Kind::Label, "", Style::PinkHeader, {}, {}});
    t.push_back({"H0", Kind::Combo, "DHL", Style::Combo, {10, 3, 10, 3}, "H0Pressed", 1, 1, -1,
                 {"0", "3", "5", "15", "75", "DHL"}});
    t.push_back({"I0", Kind::Combo, "Profile", Style::Combo, {10, 3, 10, 3}, "I0Pressed", 1, 1, -1,
                 {"Profile", "Manual Login", "Browser Login", "Logout"}});
    t.push_back({"A1", Kind::Label, "", Style::GreenCaption, {}, {}});
    t.push_back({"B1", Kind::Label, "ASK", Style::GreenCaption, {}, {}});
    t.push_back({"C1", Kind::Label, "STRIKE", Style::GreenCaption, {}, {}});
    t.push_back({"E1", Kind::Label, "STRIKE", Style::PinkCaption, {}, {}});
    t.push_back({"F1", Kind::Label, "ASK", Style::PinkCaption, {}, {}});
    t.push_back({"G1", Kind::Label, "", Style::PinkCaption, {}, {}});
    // Strike ladder, rows 2 to 4
    const char *ceMoney[] = {"ITM", "ATM", "OTM"};
    const char *peMoney[] = {"OTM", "ATM", "ITM"};
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(2 + i);
        t.push_back({"A" + n, Kind::Label, ceMoney[i], Style::GreenMoneyness, {}, {}});
        t.push_back({"B" + n, Kind::Label, "0", Style::WhiteValue, {0, 2, 20, 2}, {}});
        t.push_back({"C" + n, Kind::Button, "0", Style::WhiteButton, {0, 3, 10, 3}, "C" + n + "Pressed"});
        if (i == 1)
            t.push_back({"D3", Kind::Label, "", Style::D3, {0, 25, 0, 25}, {}, 3, 1, 2});
        t.push_back({"E" + n, Kind::Button, "0", Style::WhiteButton, {10, 3, 0, 3}, "E" + n + "Pressed"});
        t.push_back({"F" + n, Kind::Label, "0", Style::WhiteValue, {20, 2, 0, 2}, {}});
        t.push_back({"G" + n, Kind::Label, peMoney[i], Style::PinkMoneyness, {}, {}});
        // The ladder's rows get about 28 px at the default window size: a 10 px inset
        // above and below would leave the index buttons 8 px and cut their captions.
        t.push_back({"H" + n, Kind::Button, indexInfo(i).name, Style::WhiteButton, {15, 3, 3, 3}, "H" + n + "Pressed"});
        t.push_back({"I" + n, Kind::Button, "", Style::GreyFlatButton, {10, 3, 0, 3}, "I" + n + "Pressed"});
    }
    // Controls, rows 5 and 6
    for (const char *c : {"A5", "B5", "C5"})
        t.push_back({c, Kind::Label, "", Style::GreenHeader, {}, {}});
    t.push_back({"D5", Kind::Edit, GUI ? GUI->D5flag : QString(), Style::D5, {}, {}});
    for (const char *c : {"E5", "F5", "G5"})
        t.push_back({c, Kind::Label, "", Style::PinkHeader, {}, {}});
    t.push_back({"H5", Kind::Button, "Refresh", Style::H5, {15, 15, 3, 15}, "H5Pressed", 2, 2});
    t.push_back({"A6", Kind::Button, "", Style::WhiteValue, {0, 5, 100, 5}, "A6Pressed"});
    t.push_back({"B6", Kind::Label, loc.toString(today, "dd") + "-" + loc.monthName(today.month(), QLocale::ShortFormat) +
                                         "-" + today.toString("yyyy"),
                 Style::GreyCaption, {}, {}});
    t.push_back({"D6", Kind::Label, now.toString("HH : mm : ss"), Style::GreyCaption, {}, {}});
    t.push_back({"F6", Kind::Label, loc.dayName(today.dayOfWeek(), QLocale::LongFormat), Style::GreyCaption, {}, {}});
    // Captions of the input rows, rows 7 and 8
    const std::pair<const char *, const char *> caps7[] = {
        {"A7", "INDEX"}, {"B7", "QUANTITY"}, {"C7", "SYMBOL"}, {"D7", "BUY"}};
    for (const auto &c : caps7)
        t.push_back({c.first, Kind::Label, c.second, Style::YellowCaption, {}, {}, 2});
    t.push_back({"E7", Kind::Button, "CHART", Style::YellowFlatButton, {}, "E7Pressed", 2});
    t.push_back({"F7", Kind::Label, "CHART (CMP)", Style::YellowCaption, {}, {}, 2});
    t.push_back({"G7", Kind::Label, "CHART INPUTS", Style::G7, {}, {}, 1, 3});
    t.push_back({"G8", Kind::Label, "BULL SL", Style::GreenCaption, {}, {}});
    t.push_back({"H8", Kind::Button, "PROFIT\nPOINTS", Style::YellowFlatButton, {}, "H8Pressed"});
    t.push_back({"I8", Kind::Label, "BEAR SL", Style::PinkCaption, {}, {}});
    // Input rows 9 to 11
    for (Leg l : ALL_LEGS)
        inputRow(t, l);
    // Captions of the position rows, row 12
    const std::pair<const char *, const char *> caps12[] = {{"A12", "TRADE(TIME)"}, {"B12", "INVESTMENT"},
                                                            {"C12", "RISK"},        {"D12", "SELL"},
                                                            {"E12", "NEXT TRAIL"},  {"F12", "T ( P / L )"}};
    for (const auto &c : caps12)
        t.push_back({c.first, Kind::Label, c.second, Style::YellowCaption, {}, {}});
    t.push_back({"G12", Kind::Button, "F ( P / L )", Style::YellowFlatButton, {}, "G12Pressed"});
    t.push_back({"H12", Kind::Label, "CURRENT SL", Style::YellowCaption, {}, {}});
    t.push_back({"I12", Kind::Label, "SL(P) / EXIT", Style::YellowCaption, {}, {}});
    // Position rows 13 to 15
    for (Leg l : ALL_LEGS)
        positionRow(t, l);
    // Footer, rows 16 and 17
    t.push_back({"A16", Kind::Label, "PAPER\nONLY", Style::YellowCaption, {0, 0, 3, 0}, {}, 2});
    const std::pair<const char *, const char *> caps16[] = {
        {"B16", "NIFTY\nOPTION-EXPIRY"}, {"C16", "BANKNIFTY\nOPTION-EXPIRY"}, {"D16", "SENSEX\nOPTION-EXPIRY"},
        {"E16", "SCALP\nNORMAL"},        {"F16", "OPENING\nBALANCE"},          {"G16", "LIVE\nBALANCE"}};
    for (const auto &c : caps16)
        t.push_back({c.first, Kind::Label, c.second, Style::YellowCaption, {}, {}});
    t.push_back({"H16", Kind::Button, "TOTAL RISK\n( % )", Style::YellowFlatButton, {0, 0, 3, 0}, "H16Pressed"});
    t.push_back({"I16", Kind::Button, "PAPER", Style::WhiteButton, {0, 3, 3, 0}, "I16Pressed"});
    for (Leg l : ALL_LEGS) {
        const QStringList items = GUI ? GUI->leg[l].expiryOptions : QStringList{"2023-07-27"};
        t.push_back({indexInfo(l).expiryCombo, Kind::Combo, items.value(0), Style::Combo, {0, 3, 3, 0},
                     "B17_C17_D17Pressed", 1, 1, -1, items});
    }
    t.push_back({"E17", Kind::Button, "NORMAL", Style::WhiteButton, {0, 7, 3, 0}, "E17Pressed"});
    t.push_back({"F17", Kind::Edit, GUI ? Num::shortest(GUI->F17_Value) : "0.0", Style::BlueEntry, {0, 3, 3, 0},
                 "F17Pressed"});
    t.push_back({"G17", Kind::Label, GUI ? Num::shortest(GUI->G17_Value) : "0.0", Style::WhiteValue, {0, 3, 3, 0}, {}});
    t.push_back({"H17", Kind::Edit, GUI ? Num::shortest(GUI->H17_Value) : "2.0", Style::BlueEntry, {0, 3, 3, 0},
                 "H17Pressed"});
    t.push_back({"I17", Kind::Button, "Audio On", Style::WhiteButton, {0, 3, 3, 0}, "I17Pressed"});
    return t;
}

// The layout of a cell's inset box. A label that gets a new text (D3 with every tick
// batch, the ladder's prices) has its layout done again, and the box's layout then has
// the whole grid of 142 cells laid out again, although nothing moves while the text keeps
// its size: with prices moving, that was the largest cost of a batch after painting.
// The box passes the request on only when something its layout is made from has
// changed: the cell's size hints and policy, its own margins, spacing and direction.
class InsetLayout : public QVBoxLayout {
public:
    using QVBoxLayout::QVBoxLayout;

    void invalidate() override {
        State now = state();
        if (now.comparable && known_.comparable && now == known_)
            return;
        known_ = std::move(now);
        QVBoxLayout::invalidate();
    }

private:
    struct Item {
        QSize hint, minimum, maximum;
        QSizePolicy policy;
        int expanding = 0;
        int alignment = 0;
        bool empty = false;
        bool operator==(const Item &o) const {
            return hint == o.hint && minimum == o.minimum && maximum == o.maximum && policy == o.policy &&
                   expanding == o.expanding && alignment == o.alignment && empty == o.empty;
        }
    };
    struct State {
        bool comparable = false;  // a height that follows the width is worked out anew each time
        QMargins margins;
        int spacing = 0;
        Qt::LayoutDirection direction = Qt::LeftToRight;
        QVector<Item> items;
        bool operator==(const State &o) const {
            return margins == o.margins && spacing == o.spacing && direction == o.direction && items == o.items;
        }
    };

    State state() const {
        State s;
        s.comparable = true;
        s.margins = contentsMargins();
        s.spacing = spacing();
        s.direction = parentWidget() ? parentWidget()->layoutDirection() : Qt::LeftToRight;
        for (int i = 0; i < count(); ++i) {
            QLayoutItem *it = itemAt(i);
            if (it->hasHeightForWidth())
                s.comparable = false;
            Item x;
            x.hint = it->sizeHint();
            x.minimum = it->minimumSize();
            x.maximum = it->maximumSize();
            x.policy = it->widget() ? it->widget()->sizePolicy() : QSizePolicy();
            x.expanding = static_cast<int>(it->expandingDirections());
            x.alignment = static_cast<int>(it->alignment());
            x.empty = it->isEmpty();
            s.items.push_back(x);
        }
        return s;
    }

    State known_;
};

// The underlying's cell D3, whose text changes with every tick batch. Its size hints
// (which its box compares to decide on a new layout) take a text layout of the value
// each time; the values come back again and again, and the hints depend on nothing else
// that changes without a font or style change, so they are remembered per text.
class ValueLabel : public QLabel {
public:
    using QLabel::QLabel;

    QSize sizeHint() const override { return hintsOfText().first; }
    QSize minimumSizeHint() const override { return hintsOfText().second; }

protected:
    void changeEvent(QEvent *event) override {
        if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange ||
            event->type() == QEvent::ContentsRectChange)
            hints_.clear();
        QLabel::changeEvent(event);
    }

private:
    std::pair<QSize, QSize> hintsOfText() const {
        const auto it = hints_.constFind(text());
        if (it != hints_.constEnd())
            return *it;
        if (hints_.size() >= 4096)
            hints_.clear();
        const std::pair<QSize, QSize> h{QLabel::sizeHint(), QLabel::minimumSizeHint()};
        hints_.insert(text(), h);
        return h;
    }

    mutable QHash<QString, std::pair<QSize, QSize>> hints_;
};

void wire(const CellSpec &c, QWidget *w) {
    if (c.handler.isEmpty())
        return;
    const QString h = c.handler;
    auto run = [h] { Handlers::call(h); };
    if (auto *b = qobject_cast<QPushButton *>(w)) {
        QObject::connect(b, &QPushButton::clicked, b, run);
    } else if (auto *cb = qobject_cast<QComboBox *>(w)) {
        QObject::connect(cb, QOverload<int>::of(&QComboBox::currentIndexChanged), cb, run);
    } else if (auto *e = qobject_cast<QLineEdit *>(w)) {
        QObject::connect(e, &QLineEdit::returnPressed, e, run);
        // The opening balance reacts to Return only.
        if (c.name != "F17")
            QObject::connect(e, &QLineEdit::editingFinished, e, run);
        if (c.name == "E9" || c.name == "E10" || c.name == "E11") {
            const QString deselect = "Deselect_" + c.name;
            QObject::connect(e, &QLineEdit::selectionChanged, e, [e, deselect] {
                if (!e->hasSelectedText())
                    Handlers::call(deselect);
            });
        }
    }
}

} // namespace

MainWindow::MainWindow(QWidget *parent) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    for (int c = 0; c < 9; ++c) {
        grid_->setColumnStretch(c, 1);
        grid_->setColumnMinimumWidth(c, 120);
    }
    for (int r = 0; r < 18; ++r) {
        grid_->setRowStretch(r, 1);
        grid_->setRowMinimumHeight(r, 30);
    }
    grid_->setSpacing(0);
    grid_->setContentsMargins(5, 5, 5, 5);
    // The window's own minimum size stays in force; the layout does not raise it.
    grid_->setSizeConstraint(QLayout::SetNoConstraint);
}

MainWindow::~MainWindow() {
    // Taking the window apart moves the focus away from a line edit, which reports
    // editingFinished: no handler may run on a window whose cells are going.
    for (QWidget *w : cells_)
        w->disconnect();
    cells_.clear();
}

void MainWindow::buildCells() {
    // The records' values the cells show are written right before the cells are made.
    if (GUI) {
        for (Leg l : ALL_LEGS)
            GUI->leg[l].H_Value = indexInfo(l).defPP;
        if (JOL)
            GUI->H17_Value = JOL->JOL_Risk;
    }
    for (const CellSpec &c : cellTable()) {
        // Each cell is made inside its final parent and styled there: a widget moved
        // into a window with a style sheet is restyled whole, which for 142 cells was
        // most of the time the window took to build.
        QWidget *parent = this;
        InsetLayout *inset = nullptr;
        if (c.inset.any()) {
            parent = new QWidget(this);
            inset = new InsetLayout(parent);
            inset->setContentsMargins(c.inset.l, c.inset.t, c.inset.r, c.inset.b);
            inset->setSpacing(0);
        }
        QWidget *w = nullptr;
        switch (c.kind) {
        case Kind::Label: {
            auto *l = c.name == "D3" ? new ValueLabel(c.text, parent) : new QLabel(c.text, parent);
            if (!isFiller(c.name))
                l->setAlignment(Qt::AlignCenter);
            l->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            w = l;
            break;
        }
        case Kind::Button: {
            // The heartbeat cell changes its background with every tick batch.
            auto *b = c.name == "A6" ? new PaletteButton(c.text, parent) : new QPushButton(c.text, parent);
            if (c.name == "A6")
                b->setFixedSize(20, 20);
            else if (c.name != "I2" && c.name != "I3" && c.name != "I4")
                b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            w = b;
            break;
        }
        case Kind::Edit: {
            auto *e = new QLineEdit(c.text, parent);
            e->setAlignment(Qt::AlignCenter);
            e->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            if (c.name == "D5")
                e->setPlaceholderText("Select Option");
            w = e;
            break;
        }
        case Kind::Combo: {
            auto *cb = new QComboBox(parent);
            cb->addItems(c.items);
            cb->setCurrentIndex(qMax(0, c.items.indexOf(c.text)));
            cb->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
            w = cb;
            break;
        }
        }
        w->setObjectName(c.name);
        w->setStyleSheet(c.style);
        const int row = c.row >= 0 ? c.row : rowOf(c.name);
        const int col = colOf(c.name);
        if (inset) {
            inset->addWidget(w);
            grid_->addWidget(parent, row, col, c.rowSpan, c.colSpan);
        } else {
            grid_->addWidget(w, row, col, c.rowSpan, c.colSpan);
        }
        wire(c, w);
        cells_.insert(c.name, w);
        all_widgets.append(w);
        if (c.name == "D5" || c.name == "E9" || c.name == "E10" || c.name == "E11")
            w->setEnabled(false);
    }
}

QWidget *MainWindow::cell(const QString &name) const { return cells_.value(name, nullptr); }
QLabel *MainWindow::label(const QString &name) const { return qobject_cast<QLabel *>(cell(name)); }
QPushButton *MainWindow::button(const QString &name) const { return qobject_cast<QPushButton *>(cell(name)); }
QLineEdit *MainWindow::edit(const QString &name) const { return qobject_cast<QLineEdit *>(cell(name)); }
QComboBox *MainWindow::combo(const QString &name) const { return qobject_cast<QComboBox *>(cell(name)); }

QString MainWindow::text(const QString &name) const {
    QWidget *w = cell(name);
    if (auto *l = qobject_cast<QLabel *>(w))
        return l->text();
    if (auto *b = qobject_cast<QPushButton *>(w))
        return b->text();
    if (auto *e = qobject_cast<QLineEdit *>(w))
        return e->text();
    if (auto *c = qobject_cast<QComboBox *>(w))
        return c->currentText();
    return {};
}

void MainWindow::setText(const QString &name, const QString &t) {
    QWidget *w = cell(name);
    if (auto *l = qobject_cast<QLabel *>(w))
        l->setText(t);
    else if (auto *b = qobject_cast<QPushButton *>(w))
        b->setText(t);
    else if (auto *e = qobject_cast<QLineEdit *>(w))
        e->setText(t);
}

void MainWindow::resizeEvent(QResizeEvent *event) {
    QWidget::resizeEvent(event);
    // Fonts follow the smaller side of the window.
    if (!all_widgets.isEmpty())
        WidgetStylesUpdate(all_widgets, fontSizeForWindow(width(), height()));
}

void MainWindow::closeEvent(QCloseEvent *event) {
    // Closing this window would leave the console and the cycles running without a
    // screen, and skip the logout's balances, banner and PDF.
    // (Qt closes all windows the way the window manager does, so the program's own
    // ending says so first.)
    if (closeAllowed_)
        event->accept();
    else
        event->ignore();
}
