#pragma once
// Files replaced whole or not at all (Settings.txt, Etoken.txt, the console's PDF
// copies): written beside their name, checked to the last byte, then renamed over it.
#include <QByteArray>
#include <QFileDevice>
#include <QString>
#include <optional>

// Replaces the file at `path` with `data`. `permissions`, when given, are set on the
// new file before it takes the name. False on any failure, the reason in *error;
// the previous file is then left as it was and no partial file stays behind.
bool writeWholeFile(const QString &path, const QByteArray &data,
                    std::optional<QFileDevice::Permissions> permissions = std::nullopt, QString *error = nullptr);
