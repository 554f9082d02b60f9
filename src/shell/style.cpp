#include "shell/style.h"

#include "shell/globals.h"
#include "shell/index_info.h"
#include "shell/main_window.h"

#include <QEvent>
#include <QFont>
#include <QHash>
#include <QPalette>
#include <QStyleOption>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QVector>
#include <QWidget>
#include <unordered_map>
#include <utility>

namespace {

using Entries = QVector<std::pair<QString, QString>>;

// A flat sheet's entries. Entries keep the position where their property first occurs
// and take its last value.
void setEntry(Entries &entries, const QString &property, const QString &value) {
    for (auto &e : entries)
        if (e.first == property) {
            e.second = value;
            return;
        }
    entries.append({property, value});
}

Entries entriesOf(const QString &styleSheet) {
    Entries entries;
    for (const QString &piece : styleSheet.split(';')) {
        const int colon = piece.indexOf(':');
        if (colon < 0)
            continue;  // the empty piece after a final ";" and other debris
        setEntry(entries, piece.left(colon).trimmed(), piece.mid(colon + 1).trimmed());
    }
    return entries;
}

QString sheetOf(const Entries &entries) {
    QStringList out;
    out.reserve(entries.size());
    for (const auto &e : entries)
        out << e.first + ": " + e.second;
    return out.join("; ");
}

// The button of a cell that keeps its background out of its sheet; nullptr for any
// other cell.
PaletteButton *keptBackground(QWidget *w) {
    auto *b = dynamic_cast<PaletteButton *>(w);
    return b && !b->background().isEmpty() ? b : nullptr;
}

} // namespace

void PaletteButton::setBackground(const QString &colour) {
    if (colour == background_)
        return;
    background_ = colour;
    update();
}

const QPalette &PaletteButton::paletteFor(const QString &colour) {
    auto it = palettes_.find(colour);
    if (it == palettes_.end()) {
        QPalette p = palette();
        const QColor c(colour);
        p.setColor(QPalette::Button, c);
        p.setColor(QPalette::Window, c);
        it = palettes_.insert(colour, p);
    }
    return *it;
}

void PaletteButton::paintEvent(QPaintEvent *event) {
    if (background_.isEmpty()) {
        QPushButton::paintEvent(event);
        return;
    }
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    option.palette = paletteFor(background_);
    painter.drawControl(QStyle::CE_PushButton, option);
}

void PaletteButton::changeEvent(QEvent *event) {
    // A restyle (a new text colour in the sheet) gives the button a new palette: the
    // kept ones are made again from it.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        palettes_.clear();
    QPushButton::changeEvent(event);
}

QString restyledSheet(const QString &styleSheet, const std::optional<QString> &bg_color,
                      const std::optional<QString> &fg_color) {
    Entries entries = entriesOf(styleSheet);
    if (bg_color)
        setEntry(entries, "background-color", *bg_color);
    if (fg_color)
        setEntry(entries, "color", *fg_color);
    return sheetOf(entries);
}

void keepBackgroundInPalette(QWidget *cell) {
    auto *button = dynamic_cast<PaletteButton *>(cell);
    if (!button || !button->background().isEmpty())
        return;
    Entries entries = entriesOf(cell->styleSheet());
    QString colour;
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].first == QLatin1String("background-color")) {
            colour = entries[i].second;
            entries.remove(i);
            break;
        }
    if (colour.isEmpty())
        return;
    setEntry(entries, "background", "none");
    cell->setStyleSheet(sheetOf(entries));
    button->setBackground(colour);
}

QString cellBackground(const QWidget *cell) {
    if (!cell)
        return {};
    if (auto *b = dynamic_cast<const PaletteButton *>(cell); b && !b->background().isEmpty())
        return b->background();
    for (const auto &e : entriesOf(cell->styleSheet()))
        if (e.first == QLatin1String("background-color"))
            return e.second;
    return {};
}

int fontSizeForWindow(int width, int height) { return base_font_size * qMin(width, height) / 500; }

int profitLossFontSize(double value, int size) {
    if (value <= 9999)
        return size;
    if (value < 99999)
        return size - 1;
    return size - 2;
}

namespace {

// The rewrite depends only on the sheet and the two colours, and the cycles ask for the
// same few rewrites pass after pass (the heartbeat's two colours, the scalp cells'
// red): each is worked out once. The memo is emptied when it grows past its bound.
QString restyledSheetMemo(const QString &sheet, const std::optional<QString> &bg, const std::optional<QString> &fg) {
    struct Key {
        QString sheet, bg, fg;
        bool hasBg, hasFg;
        bool operator==(const Key &o) const {
            return hasBg == o.hasBg && hasFg == o.hasFg && bg == o.bg && fg == o.fg && sheet == o.sheet;
        }
    };
    struct KeyHash {
        size_t operator()(const Key &k) const { return qHash(k.sheet) ^ (qHash(k.bg) * 31u) ^ (qHash(k.fg) * 131u); }
    };
    static std::unordered_map<Key, QString, KeyHash> memo;
    Key key{sheet, bg.value_or(QString()), fg.value_or(QString()), bg.has_value(), fg.has_value()};
    const auto it = memo.find(key);
    if (it != memo.end())
        return it->second;
    if (memo.size() >= 1024)
        memo.clear();
    QString out = restyledSheet(sheet, bg, fg);
    memo.emplace(std::move(key), out);
    return out;
}

// Runs on every call, many times a pass: a hash look-up and a font per open leg, no
// style sheet read.
void sizeProfitLossCells() {
    if (!JOL || !Win)
        return;
    const int s = fontSizeForWindow(Win->width(), Win->height());
    for (Leg leg : ALL_LEGS) {
        const LegFields &f = JOL->leg[leg];
        if (!f.LEG)
            continue;
        QWidget *cell = Win->cell(cellOf('F', leg, Row::Position));
        if (!cell)
            continue;
        cell->setFont(QFont("Arial", qMax(1, profitLossFontSize(f.TPL, s))));
    }
}

} // namespace

void WidgetStylesUpdate(const QList<QWidget *> &widgets, std::optional<int> font_size,
                        std::optional<QString> bg_color, std::optional<QString> fg_color) {
    QWidget *d3 = Win ? Win->cell("D3") : nullptr;
    for (QWidget *w : widgets) {
        if (!w)
            continue;
        if (font_size) {
            const bool isD3 = d3 ? w == d3 : w->objectName() == "D3";
            w->setFont(isD3 ? QFont("Menlo", qMax(1, *font_size + 4)) : QFont("Arial", qMax(1, *font_size)));
        }
        if (bg_color || fg_color) {
            PaletteButton *kept = keptBackground(w);
            const std::optional<QString> sheetBg = kept ? std::nullopt : bg_color;
            if (sheetBg || fg_color) {
                const QString current = w->styleSheet();
                const QString sheet = restyledSheetMemo(current, sheetBg, fg_color);
                if (sheet != current)
                    w->setStyleSheet(sheet);
            }
            if (kept && bg_color)
                kept->setBackground(*bg_color);
        }
    }
    sizeProfitLossCells();
}

void WidgetStylesUpdate(QWidget *widget, std::optional<int> font_size, std::optional<QString> bg_color,
                        std::optional<QString> fg_color) {
    WidgetStylesUpdate(QList<QWidget *>{widget}, font_size, std::move(bg_color), std::move(fg_color));
}

void setCellColors(const QList<QWidget *> &widgets, std::optional<QString> bg_color,
                   std::optional<QString> fg_color) {
    WidgetStylesUpdate(widgets, std::nullopt, std::move(bg_color), std::move(fg_color));
}

void setCellColors(const QString &cell, std::optional<QString> bg_color, std::optional<QString> fg_color) {
    if (QWidget *w = Win ? Win->cell(cell) : nullptr)
        WidgetStylesUpdate(w, std::nullopt, std::move(bg_color), std::move(fg_color));
}

namespace {

// A palette's colours as a hash: the brushes of the roles the styles paint with.
uint colourHash(const QPalette &p) {
    uint h = 0;
    for (QPalette::ColorRole role : {QPalette::Button, QPalette::ButtonText, QPalette::Window, QPalette::WindowText,
                                     QPalette::Base, QPalette::Text, QPalette::Highlight})
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
            h = h * 31u + p.color(group, role).rgba();
    return h;
}

// Draws with a copy of the option that carries the shared palette, when the option is
// of a kind the style keeps images of; otherwise with the option as it is.
template <typename Draw>
void withSharedPalette(const QStyleOption *option, Draw draw) {
    if (option) {
        if (const auto *b = qstyleoption_cast<const QStyleOptionButton *>(option)) {
            QStyleOptionButton copy(*b);
            copy.palette = sharedPalette(b->palette);
            draw(&copy);
            return;
        }
        if (const auto *c = qstyleoption_cast<const QStyleOptionComboBox *>(option)) {
            QStyleOptionComboBox copy(*c);
            copy.palette = sharedPalette(c->palette);
            draw(&copy);
            return;
        }
    }
    draw(option);
}

} // namespace

QPalette sharedPalette(const QPalette &palette) {
    // A few dozen colour sets in a run; past a bound (never reached) it starts afresh.
    static QMultiHash<uint, QPalette> known;
    const uint h = colourHash(palette);
    for (auto it = known.constFind(h); it != known.constEnd() && it.key() == h; ++it)
        if (it->cacheKey() == palette.cacheKey() || *it == palette)
            return *it;
    if (known.size() >= 512)
        known.clear();
    known.insert(h, palette);
    return palette;
}

SharedPaletteStyle::SharedPaletteStyle(QStyle *base) : QProxyStyle(base) {}

void SharedPaletteStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                                       const QWidget *widget) const {
    withSharedPalette(option,
                      [&](const QStyleOption *o) { QProxyStyle::drawPrimitive(element, o, painter, widget); });
}

void SharedPaletteStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                                     const QWidget *widget) const {
    withSharedPalette(option, [&](const QStyleOption *o) { QProxyStyle::drawControl(element, o, painter, widget); });
}

void SharedPaletteStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex *option,
                                            QPainter *painter, const QWidget *widget) const {
    withSharedPalette(option, [&](const QStyleOption *o) {
        QProxyStyle::drawComplexControl(control, static_cast<const QStyleOptionComplex *>(o), painter, widget);
    });
}
