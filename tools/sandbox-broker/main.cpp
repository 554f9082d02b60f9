// sandbox-broker: the broker's stand-in as a program, for the demo and by hand.
#include "sandbox_broker.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimeZone>
#include <QTimer>
#include <csignal>
#include <cstdio>

namespace {
// Set by SIGINT / SIGTERM; the event loop looks at it, since little is safe to do
// inside a signal handler.
volatile std::sig_atomic_t stopRequested = 0;
void requestStop(int) { stopRequested = 1; }
} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("sandbox-broker");
    QCommandLineParser p;
    p.setApplicationDescription("Local stand-in for the broker: REST, instrument list, candles and market data.");
    p.addHelpOption();
    p.addOptions({
        {"port", "REST port (0: a free one).", "N", "0"},
        {"ws-port", "Websocket port (0: a free one).", "M", "0"},
        {"seed", "Seed of the price walk.", "S", "1"},
        {"clock", "Exchange date and time to start at (ISO), default now.", "ISO"},
        {"speed", "Clock speed (0 stands still, 1 real time).", "X", "1"},
        {"tick-ms", "Milliseconds between tick batches.", "MS", "1000"},
        {"move-every-batch", "Move every index (and so every quote) a little in each tick batch."},
        {"api-key", "Websocket api key.", "KEY", "sandboxkey"},
        {"expiry-today", "Give this index an option expiry today.", "INDEX"},
        {"full-list", "Serve a full-size instrument list (about 115,000 rows, expiries years out)."},
        {"verbose", "One line per request on standard error."},
    });
    // Ends the program itself on --help or an unknown option, so the code below runs only with
    // options it knows.
    p.process(app);

    SandboxOptions o;
    // With 0 the system picks the port, so the real numbers are known only once start() has bound
    // them; the addresses are therefore printed after it.
    o.restPort = static_cast<quint16>(p.value("port").toUInt());
    o.wsPort = static_cast<quint16>(p.value("ws-port").toUInt());
    o.seed = p.value("seed").toULongLong();
    o.clockSpeed = p.value("speed").toDouble();
    o.tickIntervalMs = p.value("tick-ms").toInt();
    o.moveEveryBatch = p.isSet("move-every-batch");
    o.apiKey = p.value("api-key");
    o.fullInstrumentList = p.isSet("full-list");
    o.logToStderr = p.isSet("verbose");
    if (p.isSet("clock")) {
        QDateTime at = QDateTime::fromString(p.value("clock"), Qt::ISODate);
        if (!at.isValid()) {
            std::fprintf(stderr, "sandbox-broker: --clock wants an ISO date and time\n");
            return 2;
        }
        // 2024-05-06T09:15:00 parses as local time and keeps its digits with the offset 19800 s
        // (+05:30), so it means 09:15 at the exchange whatever the machine's zone. A text with Z
        // or an offset already names an instant and is left alone.
        if (at.timeSpec() == Qt::LocalTime)  // no zone given: exchange time
            at = QDateTime(at.date(), at.time(), QTimeZone(5 * 3600 + 30 * 60));
        o.clock = at;
    }

    SandboxBroker broker(o);
    // Set before start(), so it is in place before the first client can connect.
    if (p.isSet("expiry-today"))
        broker.setExpiryToday(p.value("expiry-today"));
    if (!broker.start()) {
        std::fprintf(stderr, "sandbox-broker: cannot listen on the ports asked for\n");
        return 1;
    }
    // Until here the default action of these signals ends the program at once.
    std::signal(SIGINT, requestStop);
    std::signal(SIGTERM, requestStop);
    QTimer stopCheck;
    QObject::connect(&stopCheck, &QTimer::timeout, [] {
        if (stopRequested)
            QCoreApplication::quit();
    });
    // A stop request is noticed within about 50 ms, and quit() is then called from the event loop,
    // not from the handler.
    stopCheck.start(50);
    std::printf("REST %s\nWS %s\nCONTROL %s/_sandbox/\nCOOKIES %s/_sandbox/cookies.txt\nAPI_KEY %s\nCLOCK %s\n",
                qPrintable(broker.restUrl()), qPrintable(broker.wsUrl()), qPrintable(broker.restUrl()),
                qPrintable(broker.restUrl()), qPrintable(broker.apiKey()),
                qPrintable(broker.now().toString(Qt::ISODate)));
    // Standard output into a pipe is buffered in blocks; without the flush a program waiting for
    // these lines would not see them while the loop runs.
    std::fflush(stdout);
    const int rc = app.exec();
    // Runs while app still exists, since app was declared first and is destroyed last.
    broker.stop();
    return rc;
}
