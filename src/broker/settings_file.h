#pragma once
// Settings.txt: three lines, each a decimal number and a line feed: the opening
// balance, the live balance and the total risk in percent.
#include "shell/numbers.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace SettingsFile {

// The file's bytes as its lines (without their line feeds): the final line feed ends
// the last line, it does not start another. Readers strip the blanks around a number
// (Num::parse). Kept here, free of the file and the window, for the fuzz target.
inline QStringList linesOf(const QByteArray &bytes) {
    QStringList out = QString::fromUtf8(bytes).split('\n');
    if (!out.isEmpty() && out.last().isEmpty())
        out.removeLast();
    return out;
}

// The file's lines; empty when it cannot be read.
QStringList lines(const QString &path);

// Replaces the file with these lines, each followed by a line feed, through an atomic
// save. A failure prints a red console line and returns false.
bool write(const QString &path, const QStringList &lines);

// The shortest decimal form of a number, with at least one decimal: how numbers are
// written into the file (2.0, 15000.5).
inline QString number(double v) { return Num::shortest(v); }

// Writes the whole file from the three values, as write() does.
bool writeWhole(const QString &path, double openingBalance, double liveBalance, double riskPercent);

} // namespace SettingsFile

// Stores the texts of F17 and G17 as lines 1 and 2 of Settings.txt; line 3 stays.
// While a new opening balance waits for Refresh (JOL->OP_Bal_Changed), line 1 is the
// opening balance in force (JOL->Opening_Balance, two decimals), not F17's text.
// Nothing happens when the file is missing or has fewer than two lines; when a cell's
// text is not a number nothing is written and a red console line names the cell.
void Save_OB_LB();
