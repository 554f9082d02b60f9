#include "shell/token_file.h"

#include <QStringList>

namespace TokenFile {

std::optional<Content> read(const QByteArray &bytes) {
    QStringList lines = QString::fromUtf8(bytes).split('\n');
    // A line end after the token is not a third line.
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast();
    if (lines.size() != 2)
        return std::nullopt;
    Content c{lines[0], lines[1]};
    if (c.userId.endsWith('\r'))
        c.userId.chop(1);
    if (c.token.endsWith('\r'))
        c.token.chop(1);
    c.userId = c.userId.left(6);
    return c;
}

QByteArray text(const QString &userId, const QString &token) { return userId.toUtf8() + '\n' + token.toUtf8(); }

} // namespace TokenFile
