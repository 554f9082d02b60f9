#pragma once
// Dates as the program writes them into its cells and the broker into its lists:
// "yyyy-MM-dd", four digits, two and two. Read by hand: a date in a cell is read on
// every tick batch, and Qt's format parser builds a local date-time each time, which
// makes the C library look at the machine's zone file.
#include <QDate>
#include <QString>
#include <string_view>

namespace Dates {

// The date of a "yyyy-MM-dd" text, nothing around it; invalid otherwise (as
// QDate::fromString(text, "yyyy-MM-dd") has it).
QDate fromIso(std::string_view text);
QDate fromIso(const QString &text);

// The last text read and its date, for a cell that is read on every pass but changes
// rarely (an expiry combo): the text is compared, and read again only when it changed.
class IsoMemo {
public:
    const QDate &date(const QString &text);

private:
    QString text_;
    QDate date_;
    bool read_ = false;
};

// "HH:mm:ss" of a time of day, without a locale.
QString hms(const QTime &t);

} // namespace Dates
