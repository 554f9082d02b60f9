#pragma once
// The frame the alerts share: a parentless top-level dialog that stays above the
// other windows, with a close button and no context help, placed relative to the
// main window.
#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace AlertBox {

// Makes `d` an alert window with this title and window background.
void frame(QDialog *d, const QString &title, const QString &background);

// The main window's position (as Qt reports it) plus the offset; (0, 0) plus the
// offset while there is no main window.
QPoint fromMainWindow(int dx, int dy);

// A centred label; `style` is its whole style sheet.
QLabel *centredLabel(const QString &text, const QString &style);

// The green OK / YES / RETRY button: w x h, background #99FF99, blue text, plus any
// extra style entries; its object name is the caption so tests can find it.
QPushButton *greenButton(const QString &caption, int w, int h, const QString &extraStyle = {});

// Adds a button centred on its own row.
void addCentred(QVBoxLayout *layout, QWidget *widget);

} // namespace AlertBox

// A box the trader must answer with one of its buttons: the title-bar close and the
// Escape key leave it open.
class StickyDialog : public QDialog {
public:
    using QDialog::QDialog;
    void reject() override {}

protected:
    void closeEvent(QCloseEvent *event) override;
};
