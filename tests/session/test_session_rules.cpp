// Rules of the session that need no broker: token and user-id checks, the cookie map,
// Etoken.txt and the profile check.
#include "session/session_token.h"
#include "session/sign_in.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <sys/stat.h>
#include <gtest/gtest.h>

// Letters, digits and _ - + / = pass; one other character refuses the whole token, and so does an
// empty text.
TEST(TokenRules, OnlyTheBrokersAlphabetPasses) {
    EXPECT_TRUE(isValidToken("sandbox+demo/token=="));
    EXPECT_TRUE(isValidToken("Ab0_-+/="));
    // The CR LF row would begin a new line in an HTTP header, and tok%2B is the percent-encoded
    // form of tok+, which is refused rather than decoded.
    for (const char *bad : {"", " ", "tok en", "tok\r\nX-Evil: 1", "tok;en", "tök", "tok%2B", "tok&user_id=X"})
        EXPECT_FALSE(isValidToken(QString::fromUtf8(bad))) << bad;
}

TEST(TokenRules, UserIdsAreLettersAndDigits) {
    EXPECT_TRUE(isValidUserId("AB1234"));
    EXPECT_TRUE(isValidUserId("ab12"));
    // Ä is a letter in Unicode but does not pass here, so a general Unicode letter test would be
    // too wide.
    for (const char *bad : {"", "User-ID", "AB 1234", "AB1234&x=1", "ÄB1234"})
        EXPECT_FALSE(isValidUserId(QString::fromUtf8(bad))) << bad;
}

TEST(CookieMap, ReadsQuotedTextsAndNumbers) {
    // Either quote style and a comma before the closing brace are accepted. Numbers stay as
    // written: f is the text -1.5e3, not -1500.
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
    // Reading is strict to the last character: even a lone x after the closing brace refuses the
    // map, so surrounding text has to be cut off by cookieStretch() beforehand.
    for (const char *bad : {"", "user_id=AB1234", "{'user_id' 'AB1234'}", "{'a': b}", "{'a': 'b'", "{'a': 'b'} x",
                            "{'a': ['b']}", "{'a': 'unterminated}"})
        EXPECT_FALSE(parseCookieMap(bad).has_value()) << bad;
}

TEST(CookieMap, TheStretchRunsFromTheFirstOpeningToTheFirstClosingBrace) {
    struct Case {
        const char *text, *stretch;
    };
    // In the first row the cut starts after the comment line and ends at the first closing brace,
    // so the second map is left out. With only one kind of brace present the text stays whole.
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
    // stat gives the raw mode; the mask removes the file-type bits and leaves 0600, read and write
    // for the owner.
    struct stat st;
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(TokenFile, AFolderThatCannotBeWrittenReportsFailure) {
    // /proc takes no new folders or files, even from root, so the result does not depend on who
    // runs the test.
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
    // The profile is judged before the probe: an empty one blames token or user id even with no
    // answer. A user_id that is present but null only fails, while a missing key blames. AB-123
    // matches itself and still fails for its hyphen.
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
    // An absent profile prints as {} like an empty one; the probe flag tells those two rows apart.
    for (const Case &c : cases)
        EXPECT_EQ(checkProfile(c.profile, c.entered, c.probeAnswered), c.result)
            << QJsonDocument(c.profile.value_or(QJsonObject())).toJson(QJsonDocument::Compact).toStdString() << " "
            << c.entered << " " << c.probeAnswered;
}
