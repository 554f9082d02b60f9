// Dates read and written by hand must say what Qt's format parser and writer say.
#include "shell/dates.h"

#include <QTime>
#include <gtest/gtest.h>

TEST(Dates, IsoTextsReadAsQtsFormatParserReadsThem) {
    const char *texts[] = {"2026-12-17", "2028-02-29", "2027-02-29", "2026-13-01", "2026-00-10", "2026-12-00",
                           "2026-12-32", "2026-1-5",   "2026-01-5",  " 2026-12-17", "2026-12-17 ", "02026-12-17",
                           "26-12-17",   "2026/12/17", "2026-12-1x", "+2026-12-17", "",           "Expiry",
                           "0001-01-01", "9999-12-31"};
    // The expected value comes from Qt at run time, so a new text can be added without stating its
    // result. A text Qt refuses, such as 2027-02-29 in a year without a leap day, gives an invalid
    // QDate, and both overloads of fromIso must then return an invalid one too.
    for (const char *t : texts) {
        const QDate qt = QDate::fromString(QString(t), "yyyy-MM-dd");
        EXPECT_EQ(Dates::fromIso(QString(t)), qt) << t;
        EXPECT_EQ(Dates::fromIso(std::string_view(t)), qt) << t;
    }
    EXPECT_FALSE(Dates::fromIso(QString::fromUtf8("２０２６-12-17")).isValid()) << "digits are ASCII digits";
}

TEST(Dates, TheMemoReadsTheTextAgainOnlyWhenItChanged) {
    Dates::IsoMemo memo;
    EXPECT_EQ(memo.date("2026-12-17"), QDate(2026, 12, 17));
    EXPECT_EQ(memo.date("2026-12-17"), QDate(2026, 12, 17));
    EXPECT_EQ(memo.date("2026-12-24"), QDate(2026, 12, 24));
    // An unreadable text has to replace the remembered date; otherwise the memo would go on
    // handing out 24 December for it.
    EXPECT_FALSE(memo.date("not a date").isValid());
    EXPECT_FALSE(memo.date("").isValid());
    EXPECT_EQ(memo.date("2026-12-17"), QDate(2026, 12, 17));
}

TEST(Dates, TimeOfDayAsQtWritesIt) {
    for (const QTime &t : {QTime(0, 0), QTime(9, 15, 0), QTime(15, 30, 59, 999), QTime(23, 59, 59)})
        EXPECT_EQ(Dates::hms(t), t.toString("HH:mm:ss"));
    // A default QTime is invalid, which is not the same as midnight: QTime(0, 0) in the loop above
    // writes 00:00:00.
    EXPECT_EQ(Dates::hms(QTime()), "");
}
