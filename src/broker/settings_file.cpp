#include "broker/settings_file.h"

#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/whole_file.h"

#include <QFile>

namespace SettingsFile {

QStringList lines(const QString &path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return linesOf(f.readAll());
}

bool write(const QString &path, const QStringList &content) {
    QByteArray data;
    for (const QString &line : content)
        data += line.toUtf8() + '\n';
    QString why;
    if (writeWholeFile(path, data, std::nullopt, &why))
        return true;
    Print(red(QString("Could not write %1: %2").arg(path, why)));
    return false;
}

bool writeWhole(const QString &path, double openingBalance, double liveBalance, double riskPercent) {
    return write(path, {number(openingBalance), number(liveBalance), number(riskPercent)});
}

} // namespace SettingsFile

void Save_OB_LB() {
    const QString path = Paths::TxtSettingPath();
    if (!QFile::exists(path) || !Win)
        return;
    QStringList l = SettingsFile::lines(path);
    if (l.size() < 2)
        return;
    // A new opening balance waiting for Refresh shows in F17, but G17 still grows from
    // the one in force; the next session takes the two lines as a pair.
    const QString ob = JOL && JOL->OP_Bal_Changed ? Num::fixed2(JOL->Opening_Balance) : Win->text("F17").trimmed();
    const QString lb = Win->text("G17").trimmed();
    // A balance that is not a number is never stored, and the trader learns that the
    // file still holds the previous ones.
    for (const auto &[cell, text] : {std::pair<const char *, QString>{"F17", ob}, {"G17", lb}}) {
        if (!Num::parse(text, nullptr)) {
            Print(red(QString("Balances not saved to %1: %2 shows \"%3\", not a number").arg(path, cell, text)));
            return;
        }
    }
    l[0] = ob;
    l[1] = lb;
    SettingsFile::write(path, l);
}
