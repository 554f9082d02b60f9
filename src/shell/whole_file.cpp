#include "shell/whole_file.h"

#include <QSaveFile>

bool writeWholeFile(const QString &path, const QByteArray &data, std::optional<QFileDevice::Permissions> permissions,
                    QString *error) {
    QSaveFile f(path);
    QString why;
    // Unbuffered, so that a short write shows in write()'s count: a buffered QSaveFile
    // commits a file cut off by a full disk without a word.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        why = f.errorString();
    else if (permissions && !f.setPermissions(*permissions))
        why = f.errorString();
    else if (f.write(data) != data.size())
        why = f.error() != QFileDevice::NoError ? f.errorString() : QStringLiteral("the disk took only part of it");
    else if (!f.commit())
        why = f.errorString();
    else
        return true;
    f.cancelWriting();  // the half-written file beside the name goes
    if (error)
        *error = why;
    return false;
}
