#pragma once
// A figure of this process from /proc/self/status, for the benchmarks that sample
// their own memory.
#include <QByteArray>
#include <QFile>
#include <QList>

// The value of a "VmRSS:    123456 kB" line of /proc/self/status, in MB; -1 when it
// cannot be read.
inline double statusMb(const char *key) {
    QFile f("/proc/self/status");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(key)) {
            const QList<QByteArray> parts = line.simplified().split(' ');
            return parts.size() >= 2 ? parts[1].toDouble() / 1024.0 : -1;
        }
    return -1;
}
