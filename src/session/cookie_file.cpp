/*
 * Turns the text of a cookie file into an enctoken or the reason why there is none. token() cuts
 * the text down with cookieStretch, parses that stretch with a LiteralReader, then checks the user
 * id before it looks for the enctoken. The reader moves one index forward through its text, and
 * the first mismatch ends the parse without a map, so a partly read one is not handed on.
 */
#include "session/cookie_file.h"

namespace {

// Reads a map literal: { key : value , ... } with quoted texts or numbers.
class LiteralReader {
public:
    explicit LiteralReader(const QString &text) : s_(text) {}

    std::optional<QMap<QString, QString>> map() {
        QMap<QString, QString> out;
        skip();
        if (!eat('{'))
            return std::nullopt;
        skip();
        // An empty map is valid: {} parses, and token() then reports OtherUser, not Unreadable.
        if (eat('}'))
            return atEnd() ? std::optional<QMap<QString, QString>>(out) : std::nullopt;
        for (;;) {
            QString key, value;
            skip();
            if (!literal(key))
                return std::nullopt;
            skip();
            if (!eat(':'))
                return std::nullopt;
            skip();
            if (!literal(value))
                return std::nullopt;
            // A repeated key keeps its last value.
            out.insert(key, value);
            skip();
            if (eat('}'))
                break;
            if (!eat(','))
                return std::nullopt;
            skip();
            if (eat('}'))
                break;  // a trailing comma
        }
        // Anything but white space after the closing brace makes the whole text unreadable.
        return atEnd() ? std::optional<QMap<QString, QString>>(out) : std::nullopt;
    }

private:
    bool atEnd() {
        skip();
        return i_ >= s_.size();
    }
    void skip() {
        while (i_ < s_.size() && s_[i_].isSpace())
            ++i_;
    }
    bool eat(QChar c) {
        if (i_ < s_.size() && s_[i_] == c) {
            ++i_;
            return true;
        }
        return false;
    }
    bool literal(QString &out) {
        if (i_ >= s_.size())
            return false;
        const QChar q = s_[i_];
        if (q == '\'' || q == '"')
            return quoted(q, out);
        // These words are kept as plain text, so None gives the value "None" and not an absent
        // one.
        for (const char *word : {"True", "False", "None"}) {
            if (s_.midRef(i_).startsWith(QLatin1String(word))) {
                out = word;
                i_ += static_cast<int>(qstrlen(word));
                return true;
            }
        }
        return number(out);
    }
    bool quoted(QChar q, QString &out) {
        ++i_;
        out.clear();
        while (i_ < s_.size()) {
            QChar c = s_[i_++];
            if (c == q)
                return true;
            if (c == '\n')
                return false;
            // The escaped character is taken here, past the test for the closing quote, so 'a\'b'
            // reads as a'b and does not end at the second quote.
            if (c == '\\' && i_ < s_.size()) {
                const QChar e = s_[i_++];
                switch (e.unicode()) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                default: c = e; break;  // \\ \' \" and anything else as itself
                }
            }
            out += c;
        }
        return false;
    }
    bool number(QString &out) {
        const int from = i_;
        if (i_ < s_.size() && (s_[i_] == '+' || s_[i_] == '-'))
            ++i_;
        const int digitsFrom = i_;
        // A sign is accepted inside a number only right after e or E: 1e-5 is one number, while
        // 1-5 stops before the minus and the map then fails for want of a comma or brace.
        while (i_ < s_.size() && (s_[i_].isDigit() || s_[i_] == '.' || s_[i_] == 'e' || s_[i_] == 'E' ||
                                  ((s_[i_] == '+' || s_[i_] == '-') && (s_[i_ - 1] == 'e' || s_[i_ - 1] == 'E'))))
            ++i_;
        if (i_ == digitsFrom)
            return false;
        // The number stays as written (1e3 is not turned into 1000); the conversion only rejects
        // shapes such as 1.2.3.
        out = s_.mid(from, i_ - from);
        bool ok = false;
        out.toDouble(&ok);
        return ok;
    }

    const QString s_;
    int i_ = 0;
};

} // namespace

QString cookieStretch(const QString &text) {
    const int open = text.indexOf('{');
    const int close = text.indexOf('}');
    if (open < 0 || close < 0)
        return text;
    // An empty result has no opening brace, so the parse fails and token() reports Unreadable.
    return close > open ? text.mid(open, close - open + 1) : QString();
}

std::optional<QMap<QString, QString>> parseCookieMap(const QString &text) { return LiteralReader(text).map(); }

namespace CookieFile {

Token token(const QString &text, const QString &userId) {
    Token t;
    const std::optional<QMap<QString, QString>> map = parseCookieMap(cookieStretch(text));
    if (!map) {
        t.outcome = Outcome::Unreadable;
        return t;
    }
    // contains() matters because value() gives an empty text for a missing key, which would match
    // an empty userId. The comparison is case-sensitive.
    if (!map->contains("user_id") || map->value("user_id") != userId) {
        t.outcome = Outcome::OtherUser;
        return t;
    }
    if (!map->contains("enctoken")) {
        t.outcome = Outcome::NoToken;
        return t;
    }
    t.outcome = Outcome::Found;
    t.enctoken = map->value("enctoken");
    return t;
}

} // namespace CookieFile
