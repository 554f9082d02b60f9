/*
 * Keeps one process-wide set of tokens behind a mutex and masks them in text on request.
 * remember() fills the set, mask() works on a copy of it joined with the caller's extra tokens,
 * and forget() empties it. A token is masked only in calls made after it was remembered.
 */
#include "shell/secrets.h"

#include <QMutex>
#include <QMutexLocker>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace Secrets {
namespace {

// A token this long does not turn up in a line by chance.
constexpr int kWholeWordBelow = 16;
const QString kMask = QStringLiteral("********");

QMutex &lock() {
    static QMutex m;
    return m;
}

// Touched only while lock() is held.
QSet<QString> &remembered() {
    static QSet<QString> s;
    return s;
}

bool isSecret(const QString &token) { return !token.isEmpty() && token != QLatin1String(PLACEHOLDER_TOKEN); }

} // namespace

void remember(const QString &token) {
    if (!isSecret(token))
        return;
    QMutexLocker guard(&lock());
    remembered().insert(token);
}

QString mask(const QString &text, const QStringList &extra) {
    QStringList tokens;
    {
        QMutexLocker guard(&lock());
        // Copied so that the sorting and replacing below do not keep other threads waiting.
        tokens = remembered().values();
    }
    for (const QString &t : extra)
        if (isSecret(t) && !tokens.contains(t))
            tokens << t;
    if (tokens.isEmpty())
        return text;
    // The longest first, so a token that holds a shorter one is masked whole.
    std::sort(tokens.begin(), tokens.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString out = text;
    for (const QString &t : tokens) {
        if (!out.contains(t))
            continue;
        if (t.size() >= kWholeWordBelow) {
            out.replace(t, kMask);
        } else {
            // The look-arounds consume no text: "ab1" is masked in "id=ab1;" but stays in "xab12".
            const QRegularExpression whole("(?<![A-Za-z0-9])" + QRegularExpression::escape(t) + "(?![A-Za-z0-9])");
            out.replace(whole, kMask);
        }
    }
    return out;
}

void forget() {
    QMutexLocker guard(&lock());
    remembered().clear();
}

} // namespace Secrets
