// Rules of the session that need no broker: token and user-id checks, the cookie map,
// Etoken.txt, Settings.txt's balances, the latency class and the network check.
#include "broker/latency.h"
#include "broker/settings_file.h"
#include "session/session_token.h"
#include "session/sign_in.h"
#include "shell/console.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "support/shell_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <gtest/gtest.h>

TEST(TokenRules, OnlyTheBrokersAlphabetPasses) {
    EXPECT_TRUE(isValidToken("sandbox+demo/token=="));
    EXPECT_TRUE(isValidToken("Ab0_-+/="));
    for (const char *bad : {"", " ", "tok en", "tok\r\nX-Evil: 1", "tok;en", "tök", "tok%2B", "tok&user_id=X"})
        EXPECT_FALSE(isValidToken(QString::fromUtf8(bad))) << bad;
}

TEST(TokenRules, UserIdsAreLettersAndDigits) {
    EXPECT_TRUE(isValidUserId("AB1234"));
    EXPECT_TRUE(isValidUserId("ab12"));
    for (const char *bad : {"", "User-ID", "AB 1234", "AB1234&x=1", "ÄB1234"})
        EXPECT_FALSE(isValidUserId(QString::fromUtf8(bad))) << bad;
}

TEST(CookieMap, ReadsQuotedTextsAndNumbers) {
    const auto m = parseCookieMap(R"({'user_id': 'AB1234', "enctoken": "abc+/x", 'n': 42, 'f': -1.5e3,})");
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->value("user_id"), "AB1234");
    EXPECT_EQ(m->value("enctoken"), "abc+/x");
    EXPECT_EQ(m->value("n"), "42");
    EXPECT_EQ(m->value("f"), "-1.5e3");
    EXPECT_TRUE(parseCookieMap("{}").has_value());
    EXPECT_EQ(parseCookieMap(R"({"a": "it\'s"})")->value("a"), "it's");
}

TEST(CookieMap, AnythingElseDoesNotRead) {
    for (const char *bad : {"", "user_id=AB1234", "{'user_id' 'AB1234'}", "{'a': b}", "{'a': 'b'", "{'a': 'b'} x",
                            "{'a': ['b']}", "{'a': 'unterminated}"})
        EXPECT_FALSE(parseCookieMap(bad).has_value()) << bad;
}

TEST(CookieMap, TheStretchRunsFromTheFirstOpeningToTheFirstClosingBrace) {
    struct Case {
        const char *text, *stretch;
    };
    const Case cases[] = {
        {"# export\n{'user_id': 'AB1234'} {'x': 1}\n", "{'user_id': 'AB1234'}"},
        {"'user_id': 'AB1234'", "'user_id': 'AB1234'"},  // no brace: the whole text
        {"{'user_id': 'AB1234'", "{'user_id': 'AB1234'"},
        {"'user_id': 'AB1234'}", "'user_id': 'AB1234'}"},
        // A closing brace before the first opening one leaves nothing to read.
        {"} {'user_id': 'AB1234', 'enctoken': 'tok'}", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cookieStretch(QString::fromUtf8(c.text)), QString::fromUtf8(c.stretch)) << c.text;
    EXPECT_FALSE(parseCookieMap(cookieStretch("} {'user_id': 'AB1234', 'enctoken': 'tok'}")).has_value());
}

TEST(TokenFile, TwoLinesNoFinalLineFeedOwnerOnly) {
    QTemporaryDir dir;
    const QString path = dir.path() + "/Etoken.txt";
    // An older file readable by others must not keep its permissions.
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old\nold");
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                         QFileDevice::ReadOther);
    }
    ASSERT_TRUE(writeTokenFile(path, "AB1234", "sandbox+demo/token=="));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("AB1234\nsandbox+demo/token=="));
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TokenFile, AFolderThatCannotBeWrittenReportsFailure) {
    EXPECT_FALSE(writeTokenFile("/proc/nonexistent/Etoken.txt", "AB1234", "tok"));
}

// The profile against the user id entered: a profile that did not read or names no user
// id blames the token or the user id; another id, or a probe without a last answer,
// fails without that line.
TEST(ProfileCheckRule, PassesOnlyForTheEnteredIdWithAnAnsweredProbe) {
    const QJsonObject ab{{"user_id", "AB1234"}};
    struct Case {
        std::optional<QJsonObject> profile;
        const char *entered;
        bool probeAnswered;
        ProfileCheck result;
    };
    const Case cases[] = {
        {ab, "AB1234", true, ProfileCheck::Passed},
        {ab, "AB1234", false, ProfileCheck::Failed},
        {ab, "ZZ9999", true, ProfileCheck::Failed},
        {ab, "ab1234", true, ProfileCheck::Failed},
        {QJsonObject{{"user_id", "AB-123"}}, "AB-123", true, ProfileCheck::Failed},
        {QJsonObject{{"user_id", QJsonValue()}}, "AB1234", true, ProfileCheck::Failed},
        {QJsonObject{{"user_name", "A Trader"}}, "AB1234", true, ProfileCheck::FailedTokenOrUserId},
        {QJsonObject{}, "AB1234", false, ProfileCheck::FailedTokenOrUserId},
        {std::nullopt, "AB1234", true, ProfileCheck::FailedTokenOrUserId},
    };
    for (const Case &c : cases)
        EXPECT_EQ(checkProfile(c.profile, c.entered, c.probeAnswered), c.result)
            << QJsonDocument(c.profile.value_or(QJsonObject())).toJson(QJsonDocument::Compact).toStdString() << " "
            << c.entered << " " << c.probeAnswered;
}

// (mean, jitter) -> class; the first row whose both limits hold wins.
struct DelayCase {
    std::optional<double> latency, jitter;
    int delay;
};

TEST(LatencyClass, TableOverItsBoundaries) {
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
    EXPECT_FALSE(check_internet({loopback, down, lan}));
}

TEST_F(StartedShell, TheFirstOnlineCheckAfterAnOutageReportsTheRecoveryOnce) {
    const NetInterface lan{true, {QHostAddress("10.0.0.7")}};
    JOL->KWS_RestartCheck = true;
    JOL->InternetLost_Once = false;
    EXPECT_FALSE(check_internet({lan}));
    EXPECT_FALSE(JOL->KWS_RestartCheck);
    EXPECT_TRUE(JOL->KWS_URestart);
    EXPECT_TRUE(JOL->InternetLost_Once);
    JOL->KWS_URestart = false;
    EXPECT_FALSE(check_internet({lan}));
    EXPECT_FALSE(JOL->KWS_URestart) << "later online checks ask for nothing";
    const QString text = Print_Console->plainText();
    EXPECT_EQ(text.count("Recovered Internet Connection"), 1);
    EXPECT_TRUE(text.contains(QRegularExpression(
        "\\d\\d:\\d\\d:\\d\\d - ! ! !- \\.\\. Recovered Internet Connection \\.\\. - ! ! ! -")));
}

namespace {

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
    EXPECT_FALSE(Print_Console->plainText().contains("not saved"));
}

TEST_F(StartedShell, ABalanceThatIsNotANumberIsNotSavedAndSaysSo) {
    struct Case { const char *f17, *g17, *cell, *shown; };
    const Case cases[] = {{"abc", "500.00", "F17", "abc"}, {"500.00", "", "G17", ""}};
    for (const Case &c : cases) {
        EXPECT_EQ(settingsAfterSave("1.0\n2.0\n2.5\n", c.f17, c.g17), "1.0\n2.0\n2.5\n") << c.cell;
        const QString expected = QString("Balances not saved to %1: %2 shows \"%3\", not a number")
                                     .arg(Paths::TxtSettingPath(), c.cell, c.shown);
        EXPECT_TRUE(Print_Console->plainText().contains(expected)) << Print_Console->plainText().toStdString();
    }
}
