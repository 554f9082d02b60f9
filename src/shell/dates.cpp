/*
 * Reads and writes fixed-width dates and times digit by digit, without locale or time zone; a text
 * that does not fit the pattern exactly gives an invalid date.
 */
#include "shell/dates.h"

#include <QTime>

namespace Dates {
namespace {

// Gives -1 at the first character that is not 0 to 9, signs and blanks included; the caller must
// have checked that n characters are there.
int digits(const char *p, int n) {
    int v = 0;
    for (int i = 0; i < n; ++i) {
        if (p[i] < '0' || p[i] > '9')
            return -1;
        v = v * 10 + (p[i] - '0');
    }
    return v;
}

} // namespace

QDate fromIso(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-')
        return {};
    const int y = digits(s.data(), 4);
    const int m = digits(s.data() + 5, 2);
    const int d = digits(s.data() + 8, 2);
    if (y < 0 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);  // invalid for a month or day that does not exist
}

QDate fromIso(const QString &text) {
    if (text.size() != 10)
        return {};
    char bytes[10];
    for (int i = 0; i < 10; ++i) {
        const ushort u = text.at(i).unicode();
        // Checked before narrowing: U+0130 cut to one byte would be 0x30 and pass as the digit 0.
        if (u > 0x7F)
            return {};
        bytes[i] = static_cast<char>(u);
    }
    return fromIso(std::string_view(bytes, 10));
}

// An invalid result is remembered too. The reference is to the member, so a later call with
// another text changes what it shows.
const QDate &IsoMemo::date(const QString &text) {
    if (!read_ || text != text_) {
        text_ = text;
        date_ = fromIso(text);
        read_ = true;
    }
    return date_;
}

QString hms(const QTime &t) {
    if (!t.isValid())
        return {};
    const auto two = [](int v, QChar *out) {
        out[0] = QChar('0' + v / 10);
        out[1] = QChar('0' + v % 10);
    };
    QChar c[8];
    two(t.hour(), c);
    c[2] = ':';
    two(t.minute(), c + 3);
    c[5] = ':';
    two(t.second(), c + 6);
    return QString(c, 8);
}

} // namespace Dates
