#pragma once
// The ordinary way to change a grid cell's font, background colour or text colour.
// Cell style sheets are flat lists of "property: value" entries separated by ";";
// only the "background-color" and "color" entries are ever rewritten here.
#include <QHash>
#include <QList>
#include <QPalette>
#include <QProxyStyle>
#include <QPushButton>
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

// A push-button cell whose background changes on nearly every pass (the feed's
// heartbeat A6, a PaletteButton) keeps its background out of its style sheet: setting a
// sheet makes Qt parse it and restyle the cell, which in the full window costs far more
// than the repaint a colour change needs. The sheet's background entry becomes
// "background: none", under which Qt draws the button from its palette's button colour
// exactly as it draws a sheet's background colour. From then on every background change
// of the cell through the functions above goes to the button; its other entries stay in
// the sheet. Nothing when the cell already keeps it so, when it is no PaletteButton, or
// when its sheet names no background.
void keepBackgroundInPalette(QWidget *cell);

// The push button of such a cell. It paints its background colour through a palette
// made once per colour and kept: a palette given to a widget (QWidget::setPalette) is a
// new palette on every call, and the style keeps an image of the button's face per
// palette it is painted with (up to the pixmap cache's limit of about 10 MB), so a colour
// that changed with every tick batch filled that cache with images of the two colours
// that were never drawn again. With the kept palettes the button has one image per
// colour. Without a background of its own it paints as any push button.
class PaletteButton : public QPushButton {
public:
    using QPushButton::QPushButton;

    // The colour ("white", "#D6D6D2"); empty for the one its sheet gives.
    void setBackground(const QString &colour);
    const QString &background() const { return background_; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    const QPalette &paletteFor(const QString &colour);

    QString background_;
    QHash<QString, QPalette> palettes_;  // per colour, made from the button's own palette
};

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

// The application's style (start-up installs it before any widget is made): the
// platform's own, except that whatever it paints with a palette of the same colours it
// paints with one and the same palette object. The style keeps an image of a push
// button's face and of a combo box per palette object it is painted with (until the
// pixmap cache's limit of about 10 MB), and a cell whose style sheet names a background
// colour is painted with a palette made anew for every paint: each repaint of such a
// button (the ladder's strikes, the index buttons) left another image behind.
class SharedPaletteStyle : public QProxyStyle {
public:
    // Over `base` (owned from then on); the platform's own style without one.
    explicit SharedPaletteStyle(QStyle *base = nullptr);

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget = nullptr) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex *option, QPainter *painter,
                            const QWidget *widget = nullptr) const override;
};

// The palette object painting uses for `palette`'s colours: the first one seen with
// them.
QPalette sharedPalette(const QPalette &palette);
