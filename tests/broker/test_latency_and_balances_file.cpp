// Rules of the broker's gateway that need no broker: the latency class, the network
// check, and Settings.txt's balances.
#include "broker/latency.h"
#include "broker/settings_file.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "support/shell_fixture.h"

#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <optional>

// (mean, jitter) -> class; the first row whose both limits hold wins.
struct DelayCase {
    // An empty optional is a measurement that is missing. The class is then 5000, the slowest,
    // even when the other value is good: no latency with a jitter of 10.0 still expects 5000.
    std::optional<double> latency, jitter;
    int delay;
};

TEST(LatencyClass, TableOverItsBoundaries) {
    // The limits are inclusive and both must hold, so the worse value decides. 200.0 / 100.0 stays
    // at 1000, while 200.01 or a jitter of 100.01 moves on to 2000. 150.0 / 250.0 has a latency
    // good enough for 1000, but its jitter passes the 100 and 200 limits and first fits under 300,
    // which gives 3000.
    const DelayCase cases[] = {
        {std::nullopt, 10.0, 5000}, {10.0, std::nullopt, 5000}, {std::nullopt, std::nullopt, 5000},
        {0.0, 0.0, 1000},           {200.0, 100.0, 1000},       {200.01, 100.0, 2000},
        {200.0, 100.01, 2000},      {150.0, 250.0, 3000},       {400.0, 200.0, 2000},
        {400.0, 200.01, 3000},      {600.0, 300.0, 3000},       {600.01, 10.0, 4000},
        {800.0, 400.0, 4000},       {800.0, 400.01, 5000},      {800.01, 0.0, 5000},
        {5000.0, 0.0, 5000},
    };
    for (const DelayCase &c : cases)
        EXPECT_EQ(get_api_delay(c.latency, c.jitter), c.delay)
            << (c.latency ? *c.latency : -1) << " / " << (c.jitter ? *c.jitter : -1);
}

// The result reads the other way round from the name: check_internet returns true when there is no
// usable connection and false when one is found. An empty interface list therefore expects true.
TEST(NetworkCheck, OnlyAnUpInterfaceWithANonLoopbackIPv4AddressCounts) {
    const NetInterface loopback{true, {QHostAddress("127.0.0.1"), QHostAddress("::1")}};
    const NetInterface down{false, {QHostAddress("192.168.1.5")}};
    const NetInterface ipv6{true, {QHostAddress("fe80::1"), QHostAddress("2001:db8::5")}};
    const NetInterface lan{true, {QHostAddress("fe80::2"), QHostAddress("10.0.0.7")}};
    const NetInterface odd{true, {QHostAddress("127.5.5.5")}};
    EXPECT_TRUE(check_internet(QList<NetInterface>{}));
    EXPECT_TRUE(check_internet({loopback}));
    EXPECT_TRUE(check_internet({loopback, down}));
    EXPECT_TRUE(check_internet({ipv6, odd}));
    // One good interface is enough, whatever stands before it in the list.
    EXPECT_FALSE(check_internet({loopback, down, lan}));
}

TEST_F(StartedShell, TheFirstOnlineCheckAfterAnOutageReportsTheRecoveryOnce) {
    const NetInterface lan{true, {QHostAddress("10.0.0.7")}};
    // These two values are the state of an outage not yet reported. The online check must turn
    // both over and raise KWS_URestart.
    JOL->KWS_RestartCheck = true;
    JOL->InternetLost_Once = false;
    EXPECT_FALSE(check_internet({lan}));
    EXPECT_FALSE(JOL->KWS_RestartCheck);
    EXPECT_TRUE(JOL->KWS_URestart);
    EXPECT_TRUE(JOL->InternetLost_Once);
    // Lowered by hand, so that a second request for a restart would show up after the next check.
    JOL->KWS_URestart = false;
    EXPECT_FALSE(check_internet({lan}));
    EXPECT_FALSE(JOL->KWS_URestart) << "later online checks ask for nothing";
    const QString text = Print_Console->plainText();
    EXPECT_EQ(text.count("Recovered Internet Connection"), 1);
    EXPECT_TRUE(text.contains(QRegularExpression(
        "\\d\\d:\\d\\d:\\d\\d - ! ! !- \\.\\. Recovered Internet Connection \\.\\. - ! ! ! -")));
}

namespace {

// Writes the file, puts the two balances into their cells, runs the save and returns the bytes
// then on disk. The file is closed before Save_OB_LB so that the text is flushed and the save
// finds it complete.
QByteArray settingsAfterSave(const QByteArray &before, const QString &f17, const QString &g17) {
    const QString path = Paths::TxtSettingPath();
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
    f.close();
    Win->setText("F17", f17);
    Win->setText("G17", g17);
    Save_OB_LB();
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

} // namespace

TEST_F(StartedShell, SavingTheBalancesRewritesTheFirstTwoLinesOnly) {
    EXPECT_EQ(settingsAfterSave("1.0\n2.0\n2.5\n", "501000.00", "498765.25"), "501000.00\n498765.25\n2.5\n");
    // A one-line file is left alone.
    EXPECT_EQ(settingsAfterSave("1.0\n", "501000.00", "498765.25"), "1.0\n");
    // The file that is too short is passed over silently; the console line belongs to the
    // unreadable cells of the next test.
    EXPECT_FALSE(Print_Console->plainText().contains("not saved"));
}

TEST_F(StartedShell, ABalanceThatIsNotANumberIsNotSavedAndSaysSo) {
    struct Case { const char *f17, *g17, *cell, *shown; };
    // Each case has one good and one bad cell, and the file must stay whole in both: a valid F17
    // is not written when G17 is empty.
    const Case cases[] = {{"abc", "500.00", "F17", "abc"}, {"500.00", "", "G17", ""}};
    for (const Case &c : cases) {
        EXPECT_EQ(settingsAfterSave("1.0\n2.0\n2.5\n", c.f17, c.g17), "1.0\n2.0\n2.5\n") << c.cell;
        // The message names the cell, so the second case cannot pass on the line the first one
        // left in the console.
        const QString expected = QString("Balances not saved to %1: %2 shows \"%3\", not a number")
                                     .arg(Paths::TxtSettingPath(), c.cell, c.shown);
        EXPECT_TRUE(Print_Console->plainText().contains(expected)) << Print_Console->plainText().toStdString();
    }
}
