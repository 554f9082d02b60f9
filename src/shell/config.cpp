/*
 * Reads each setting from the environment anew at every call, trims it and falls back to a default
 * when it is unusable, with nothing cached between calls.
 */
#include "shell/config.h"

#include <QFileInfo>

namespace Config {
namespace {

QString setting(const char *name, const QString &fallback) {
    const QString v = qEnvironmentVariable(name).trimmed();
    return v.isEmpty() ? fallback : v;
}

// Zero, a negative number, trailing text as in "2000ms" or a value too large for int gives the
// fallback.
int positive(const char *name, int fallback) {
    bool ok = false;
    const int v = qEnvironmentVariable(name).trimmed().toInt(&ok);
    return ok && v > 0 ? v : fallback;
}

// Keeps joined paths free of a double slash: "host//" becomes "host", and restRoot() then gives
// "host/oms".
QString withoutTrailingSlash(QString s) {
    while (s.endsWith('/'))
        s.chop(1);
    return s;
}

} // namespace

QString omsHost() { return withoutTrailingSlash(setting("JOL_OMS_HOST", "https://kite.zerodha.com")); }
QString restRoot() { return omsHost() + "/oms"; }
QString instrumentsHost() {
    return withoutTrailingSlash(setting("JOL_INSTRUMENTS_HOST", "https://api.kite.trade"));
}
QString wsHost() { return withoutTrailingSlash(setting("JOL_WS_HOST", "wss://ws.zerodha.com")); }
QString wsApiKey() { return setting("JOL_WS_API_KEY", "kitefront"); }

long connectTimeoutMs() { return positive("JOL_CONNECT_TIMEOUT_MS", 10000); }
long requestTimeoutMs() { return positive("JOL_REQUEST_TIMEOUT_MS", 20000); }
long passConnectTimeoutMs() { return positive("JOL_PASS_CONNECT_TIMEOUT_MS", 2000); }
long passReadTimeoutMs() { return positive("JOL_PASS_READ_TIMEOUT_MS", 5000); }

QString audioPlayer() {
    const QString afplay = "/usr/bin/afplay";
    return setting("JOL_AUDIO_PLAYER", QFileInfo(afplay).isExecutable() ? afplay : QString("aplay"));
}

} // namespace Config
