#pragma once
// The ordinary way to change a grid cell's font, background colour or text colour.
// Cell style sheets are flat lists of "property: value" entries separated by ";";
// only the "background-color" and "color" entries are ever rewritten here.
#include <QList>
#include <QString>
#include <optional>

class QWidget;

// For each widget in order: with font_size, D3 gets Menlo at font_size + 4 and every
// other cell Arial at font_size; with bg_color / fg_color, the cell's
// "background-color" / "color" entry takes the new value (kept in place, or appended).
// Afterwards, whatever the list held, the profit-and-loss cells (F13 to F15) of open
// legs get their size by the value they show.
void WidgetStylesUpdate(const QList<QWidget *> &widgets, std::optional<int> font_size = std::nullopt,
                        std::optional<QString> bg_color = std::nullopt,
                        std::optional<QString> fg_color = std::nullopt);
void WidgetStylesUpdate(QWidget *widget, std::optional<int> font_size = std::nullopt,
                        std::optional<QString> bg_color = std::nullopt,
                        std::optional<QString> fg_color = std::nullopt);

// Colours only, the common case: WidgetStylesUpdate(widgets, no size, bg, fg).
void setCellColors(const QList<QWidget *> &widgets, std::optional<QString> bg_color,
                   std::optional<QString> fg_color = std::nullopt);
// The same for one grid cell by name; nothing without a main window or such a cell.
void setCellColors(const QString &cell, std::optional<QString> bg_color,
                   std::optional<QString> fg_color = std::nullopt);

// A cell whose background changes on nearly every pass (the feed's heartbeat A6) keeps
// its background in its palette instead of its style sheet: setting a sheet makes Qt
// parse it and restyle the cell, which in the full window costs far more than the
// repaint a palette change needs. The sheet's background entry becomes
// "background: none", under which Qt draws the cell from its palette's button and window
// colours exactly as it draws a sheet's background colour. From then on every
// background change of the cell through the functions above goes to the palette; its
// other entries stay in the sheet. Nothing when the cell already keeps it so, or when
// its sheet names no background.
void keepBackgroundInPalette(QWidget *cell);

// The cell's background colour as the functions above last set it ("white", "#D6D6D2"),
// from its palette or from its sheet; empty when its sheet names none.
QString cellBackground(const QWidget *cell);

// The style-sheet rewrite on its own: "background-color" := bg_color and "color" :=
// fg_color when given; every other entry stays in place.
QString restyledSheet(const QString &styleSheet, const std::optional<QString> &bg_color,
                      const std::optional<QString> &fg_color);

// The cells' font size for a main window of that size: the whole part of
// base_font_size x min(width, height) / 500.
int fontSizeForWindow(int width, int height);

// The point size of a profit-and-loss cell showing `value`, at cell size `size`:
// size up to 9999 (losses of any size included), size - 1 below 99999, else size - 2.
int profitLossFontSize(double value, int size);
