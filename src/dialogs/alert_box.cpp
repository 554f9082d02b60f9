/*
 * Shared building blocks for the alert dialogs: window frame, position, labels, buttons and
 * centred rows. The widgets are created without a parent, so the caller has to place them in a
 * dialog's layout, which then takes ownership.
 */
#include "dialogs/alert_box.h"

#include "shell/globals.h"
#include "shell/main_window.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace AlertBox {

void frame(QDialog *d, const QString &title, const QString &background) {
    d->setWindowTitle(title);
    // Qt hides a visible window when its flags change, so call this before the dialog is shown.
    d->setWindowFlags((d->windowFlags() & ~Qt::WindowContextHelpButtonHint) | Qt::Dialog |
                      Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    // Only the dialog's own background: its buttons and labels keep their styles.
    d->setStyleSheet(QString("QDialog { background-color: %1; }").arg(background));
}

// Offsets count from the main window's corner, or from the screen origin while there is no window.
QPoint fromMainWindow(int dx, int dy) {
    if (!Win)
        return {dx, dy};
    return {Win->x() + dx, Win->y() + dy};
}

QLabel *centredLabel(const QString &text, const QString &style) {
    auto *l = new QLabel(text);
    l->setAlignment(Qt::AlignCenter);
    l->setStyleSheet(style);
    return l;
}

QPushButton *greenButton(const QString &caption, int w, int h, const QString &extraStyle) {
    auto *b = new QPushButton(caption);
    b->setObjectName(caption);
    b->setFixedSize(w, h);
    // The extra style comes last, so it overrides the colours set before it.
    b->setStyleSheet("background-color: #99FF99; color: blue;" + extraStyle);
    return b;
}

void addCentred(QVBoxLayout *layout, QWidget *widget) {
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(widget);
    row->addStretch(1);
    layout->addLayout(row);
}

} // namespace AlertBox

// Ignoring the event keeps the dialog open when its title-bar button is clicked.
void StickyDialog::closeEvent(QCloseEvent *event) { event->ignore(); }
