/*
 * Sends message lines to an output chosen by the calling thread, and builds the stamped, coloured
 * and banner texts. Lines from the application's thread reach the console window, or standard
 * output while Print_Console is null; other lines go to standard error. The time texts all start
 * from Clock::now().
 */
#include "shell/print.h"

#include "shell/clock.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/secrets.h"

#include <QCoreApplication>
#include <QLocale>
#include <QRegularExpression>
#include <QThread>
#include <cstdio>

void Print(const QString &message) {
    QCoreApplication *core = QCoreApplication::instance();
    // With no application object yet there is no thread to compare with, so even the main thread's
    // lines take the standard error path.
    const bool windowThread = core && QThread::currentThread() == core->thread();
    if (!windowThread) {
        std::fprintf(stderr, "%s\n", Secrets::mask(message).toLocal8Bit().constData());
        std::fflush(stderr);
        return;
    }
    if (Print_Console) {
        Print_Console->write(message);
        return;
    }
    std::fprintf(stdout, "%s\n", Secrets::mask(message).toLocal8Bit().constData());
    std::fflush(stdout);
}

void printEndingCause(const QString &message) {
    Print(message);
    QString plain = Secrets::mask(message);
    // Takes out whole colour sequences such as ESC[42;97m; the digits and semicolons may be
    // absent, but the closing m must be there.
    plain.remove(QRegularExpression(QStringLiteral("\x1b\\[[0-9;]*m")));
    std::fprintf(stderr, "%s\n", plain.toLocal8Bit().constData());
    std::fflush(stderr);
}

QString T() { return Clock::now().toString("HH:mm:ss"); }

QString eventLine(const QString &message) { return T() + ", " + message; }

QString red(const QString &text) { return QString(Ansi::Red) + text + Ansi::Reset; }

QString starLine() { return QString(59, '*'); }

QString cTimeNow() {
    // ctime's form: "Thu Dec 17 09:15:00 2026" (day of month padded to two places).
    const QDateTime now = Clock::now();
    const QLocale c = QLocale::c();
    return QString("%1 %2 %3 %4 %5")
        .arg(c.dayName(now.date().dayOfWeek(), QLocale::ShortFormat))
        .arg(c.monthName(now.date().month(), QLocale::ShortFormat))
        .arg(now.date().day(), 2, 10, QChar(' '))
        .arg(now.time().toString("HH:mm:ss"))
        .arg(now.date().year());
}

QString closingBannerLine() { return "  End of Current Session Logs....., " + cTimeNow(); }

void printClosingBanner() {
    Print(starLine());
    Print(closingBannerLine());
    Print(starLine());
}
