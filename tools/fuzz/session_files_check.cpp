// The files the sign-in reads: the browser login's cookies.txt, Etoken.txt and
// Settings.txt. What each reads must read again the same after the program writes it
// (or, for the cookie map, after it is written out as a literal again), must not depend
// on the file's line ends, and a token read never shows in a console line.
#include "reader_checks.h"
#include "check_support.h"

#include "broker/settings_file.h"
#include "session/cookie_file.h"
#include "shell/numbers.h"
#include "shell/secrets.h"
#include "shell/token_file.h"

#include <cmath>
#include <cstring>

namespace ReaderCheck {
namespace {

// A map written as the literal the cookie reader reads, every text quoted.
QString literal(const QMap<QString, QString> &map) {
    const auto quoted = [](const QString &s) {
        QString out = "\"";
        for (QChar c : s) {
            if (c == '\\' || c == '"')
                out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + '"';
    };
    QStringList members;
    for (auto it = map.begin(); it != map.end(); ++it)
        members << quoted(it.key()) + ": " + quoted(it.value());
    return "{" + members.join(", ") + "}";
}

// A token the program took in is masked in every console line that holds it.
void tokenMasked(const QString &token, Verdict &v) {
    Secrets::forget();
    Secrets::remember(token);
    // Between line feeds, which no token holds, so that what is left once the masks are
    // taken out can hold the token only where the mask missed it.
    const QString line = "\n" + token + "\n";
    QString masked = Secrets::mask(line);
    Secrets::forget();
    if (token.isEmpty() || token == QLatin1String(PLACEHOLDER_TOKEN) || token.contains('\n'))
        return;
    masked.remove(QStringLiteral("********"));
    if (masked.contains(token))
        v.fail("the token '", token, "' shows in a console line: ", masked);
}

bool sameNumber(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

} // namespace

std::string cookies(const QByteArray &input) {
    Verdict v;
    const QString text = QString::fromUtf8(input);
    const std::optional<QMap<QString, QString>> map = parseCookieMap(cookieStretch(text));
    if (map) {
        const std::optional<QMap<QString, QString>> again = parseCookieMap(literal(*map));
        if (again != map)
            v.fail("the cookie map written out again reads as another: ", literal(*map));
    }
    for (const QString &user : {QString("AB1234"), map ? map->value("user_id") : QString()}) {
        const CookieFile::Token t = CookieFile::token(text, user);
        const bool found = t.outcome == CookieFile::Outcome::Found;
        if (found != (map && map->contains("user_id") && map->value("user_id") == user && map->contains("enctoken")))
            v.fail("the cookie file's token for '", user, "' is ", found ? "found" : "not found",
                   " against its map");
        if (found) {
            if (t.enctoken != map->value("enctoken"))
                v.fail("the token taken is '", t.enctoken, "', the map's '", map->value("enctoken"), "'");
            tokenMasked(t.enctoken, v);
            tokenMasked(t.enctoken + "==", v);
        }
    }
    return v.why();
}

std::string tokenFile(const QByteArray &input) {
    Verdict v;
    const std::optional<TokenFile::Content> c = TokenFile::read(input);
    if (!input.contains('\r')) {
        QByteArray crlf = input;
        crlf.replace("\n", "\r\n");
        const std::optional<TokenFile::Content> d = TokenFile::read(crlf);
        if (c.has_value() != d.has_value() || (c && (c->userId != d->userId || c->token != d->token)))
            v.fail("the token file reads otherwise with CRLF line ends");
    }
    if (!c)
        return v.why();
    if (c->userId.size() > 6)
        v.fail("a user id of ", c->userId.size(), " characters");
    if (c->token.contains('\n'))
        v.fail("a token of more than one line");
    tokenMasked(c->token, v);
    // What the sign-in writes for what it read reads the same, for any token it may write.
    const bool writable = !c->token.isEmpty() && !c->token.contains('\r') && !c->userId.contains('\r') &&
                          !c->userId.contains('\n');
    if (writable) {
        const std::optional<TokenFile::Content> again = TokenFile::read(TokenFile::text(c->userId, c->token));
        if (!again || again->userId != c->userId || again->token != c->token)
            v.fail("the token file written again reads otherwise");
    }
    return v.why();
}

std::string settingsFile(const QByteArray &input) {
    Verdict v;
    const QStringList lines = SettingsFile::linesOf(input);
    QByteArray crlf = input;
    crlf.replace("\n", "\r\n");
    const QStringList crlfLines = SettingsFile::linesOf(crlf);
    if (crlfLines.size() != lines.size())
        v.fail(lines.size(), " lines, ", crlfLines.size(), " with CRLF line ends");
    QVector<double> values;
    for (int i = 0; i < lines.size() && !v.failed(); ++i) {
        double a = 0, b = 0;
        const bool ok = Num::parse(lines[i], &a);
        if (ok != Num::parse(crlfLines[i], &b) || (ok && !sameNumber(a, b)))
            v.fail("line ", i + 1, " reads otherwise with a CRLF line end: ", lines[i]);
        if (ok && !std::isfinite(a))
            v.fail("line ", i + 1, " reads as ", a);
        if (ok)
            values << a;
    }
    // The numbers the sign-in takes (three lines, each a number), written as the program
    // writes them, read back exactly.
    if (lines.size() == 3 && values.size() == 3) {
        QByteArray written;
        for (double x : values)
            written += SettingsFile::number(x).toUtf8() + '\n';
        const QStringList back = SettingsFile::linesOf(written);
        for (int i = 0; i < 3; ++i) {
            double x = 0;
            if (back.size() != 3 || !Num::parse(back[i], &x) || !sameNumber(x, values[i]))
                v.fail("the value ", values[i], " written as '", SettingsFile::number(values[i]),
                       "' reads back otherwise");
        }
    }
    return v.why();
}

} // namespace ReaderCheck
