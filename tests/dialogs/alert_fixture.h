#pragma once
// A started shell for the alert tests, at a fixed exchange time, with helpers that
// find the open alert windows, read their texts and press their buttons the way a
// trader would.
#include "shell/clock.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "support/shell_fixture.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTest>

class AlertShell : public StartedShell {
protected:
    void SetUp() override {
        StartedShell::SetUp();
        Clock::freeze(at("10:20:30"));
        consoleStart = Print_Console->plainText().size();
    }

    void TearDown() override {
        // Alerts are top-level windows without a parent: they outlive the main window.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (qobject_cast<QDialog *>(w))
                delete w;
        StartedShell::TearDown();
    }

    static QDateTime at(const char *hms) {
        return QDateTime(QDate(2026, 12, 17), QTime::fromString(hms, "HH:mm:ss"), Clock::zone());
    }

    // The console text written since the test began.
    QString console() const { return Print_Console->plainText().mid(consoleStart); }
    QStringList consoleLines() const {
        QStringList l = console().split('\n', Qt::SkipEmptyParts);
        return l;
    }

    // Visible top-level dialogs whose title is `title`.
    static QList<QDialog *> shown(const QString &title) {
        QList<QDialog *> out;
        for (QWidget *w : QApplication::topLevelWidgets())
            if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible() && d->windowTitle() == title)
                out << d;
        return out;
    }

    static QStringList labels(const QWidget *box) {
        QStringList out;
        for (const QLabel *l : box->findChildren<QLabel *>())
            out << l->text();
        return out;
    }

    static void press(QWidget *box, const char *button) {
        QPushButton *b = box->findChild<QPushButton *>(button);
        ASSERT_NE(b, nullptr) << button;
        if (b->isVisible())
            QTest::mouseClick(b, Qt::LeftButton);
        else
            b->click();  // a modal box answered without being shown
    }

    static void pressEscape(QWidget *box) {
        QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(box, &esc);
    }

    // Lets the 0 ms single shots and deferred deletions run.
    static void settle() {
        QTest::qWait(5);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QPoint winAt(int dx, int dy) const { return {Win->x() + dx, Win->y() + dy}; }

    int consoleStart = 0;
};
