/*
 * Times balance requests to the broker and turns the round trips into a delay class, and
 * separately tells from the network interfaces whether the machine is offline. A re-measure runs
 * probeLatency on the broker worker, which collects samples and statistics without touching JOL;
 * the finished LatencyProbe then goes to reportLatencyProbe on the window thread, which stores it
 * in JOL before printing from there. The offline check shares only JOL with the probe, where it
 * turns a pending restart check into a recovery.
 */
#include "broker/latency.h"

#include "broker/broker_worker.h"
#include "broker/kite_app.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"

#include <QElapsedTimer>
#include <QNetworkInterface>
#include <cmath>

LatencyProbe measure_kite_api_latency_and_jitter(KiteApp &kite, int attempts,
                                                 const std::function<void()> &onFailedRequest,
                                                 const std::function<void(int ms)> &pause) {
    LatencyProbe out;
    QVector<double> samples;  // seconds
    for (int i = 0; i < attempts; ++i) {
        // A monotonic timer: the exchange clock is the tests' and the demo's to move.
        QElapsedTimer t;
        t.start();
        try {
            // An answer whose "data" is null does not throw: it counts as a sample and leaves
            // lastAnswer empty. A request that throws leaves lastAnswer as it was.
            std::optional<QJsonObject> answer = kite.margins();
            samples.push_back(static_cast<double>(t.nsecsElapsed()) / 1e9);
            out.lastAnswer = std::move(answer);
        } catch (const std::exception &) {
            if (onFailedRequest)
                onFailedRequest();
        }
        if (pause)
            pause(200);
        else
            BrokerWorker::sleep(200);
    }
    out.answered = samples.size();
    // roundTripStats divides by the number of samples, so it must not see an empty list. Latency
    // and jitter stay absent here, which get_api_delay maps to the slowest class.
    if (samples.isEmpty())
        return out;
    const RoundTripStats stats = roundTripStats(samples);
    out.latency_ms = stats.latency_ms;
    out.jitter_ms = stats.jitter_ms;
    return out;
}

namespace {

// Worker thread: a failed probe request shows in A6 while the probe goes on.
void paintA6ForFailedProbe() {
    BrokerWorker::toWindow([] {
        // Tested inside the lambda, since that runs later on the window thread and the window may
        // be gone by then.
        if (Win)
            WidgetStylesUpdate(Win->cell("A6"), std::nullopt, QString("#FFC300"));
    });
}

// Stores a probe's mean and jitter in ZLatency and ZJitter (when measured) and its class
// in ZDelay. True when both values were measured.
bool storeLatencyProbe(const LatencyProbe &probe) {
    // A value that was not measured leaves the former one standing, while ZDelay is rewritten
    // every time: a probe without answers keeps the old ZLatency but moves ZDelay to 5000.
    if (probe.latency_ms)
        JOL->ZLatency = *probe.latency_ms;
    if (probe.jitter_ms)
        JOL->ZJitter = *probe.jitter_ms;
    JOL->ZDelay = get_api_delay(probe.latency_ms, probe.jitter_ms);
    return probe.latency_ms && probe.jitter_ms;
}

} // namespace

LatencyProbe probeLatency(KiteApp *client) {
    if (!client) {
        paintA6ForFailedProbe();
        return LatencyProbe();
    }
    return measure_kite_api_latency_and_jitter(*client, 5, paintA6ForFailedProbe);
}

void printProbeNotes(const LatencyProbe &probe) {
    if (probe.answered == 0)
        Print("\nAll API calls failed.");
    else if (probe.answered == 1 && probe.latency_ms)
        Print("\nOnly one successful request. Latency: " + Num::shortest(*probe.latency_ms) + " ms");
}

void reportLatencyProbe(const LatencyProbe &probe, ProbeLines lines, bool showInA6) {
    const bool signIn = lines == ProbeLines::SignIn;
    printProbeNotes(probe);
    // Storing comes first because the lines below read their numbers from JOL, not from the probe.
    if (storeLatencyProbe(probe)) {
        const QString rtt = QString(signIn ? "Zerodha RTT : %1 ms, SD RTT: %2 ms, (%3) ms"
                                           : "Zerodha RTT : %1 ms, SD RTT: %2 ms, (%3 ms)")
                                .arg(Num::fixed2(JOL->ZLatency), Num::fixed2(JOL->ZJitter))
                                .arg(JOL->ZDelay);
        Print(signIn ? rtt : eventLine(rtt));
    } else {
        Print((signIn ? QString() : QString(10, ' ')) + red("Failed to measure Zerodha RTT & SD-RTT"));
    }
    if (showInA6 && Win)
        Win->setText("A6", QString::number(JOL->ZDelay / 1000));
}

bool remeasureLatency(bool showInA6, std::function<void()> then) {
    return BrokerWorker::post<LatencyProbe>(BrokerWorker::Kind::LatencyProbe, probeLatency,
                                            [showInA6, then](LatencyProbe probe) {
                                                // The probe ends after this call has returned, so
                                                // JOL is looked at again; without it `then` is not
                                                // run either.
                                                if (!JOL)
                                                    return;
                                                reportLatencyProbe(probe, ProbeLines::Remeasure, showInA6);
                                                if (then)
                                                    then();
                                            });
}

RoundTripStats roundTripStats(const QVector<double> &seconds) {
    const int n = seconds.size();
    double sum = 0.0;
    for (double s : seconds)
        sum += s;
    // For 0.1, 0.2 and 0.3 s the mean is 0.2, the squares sum to 0.02, and dividing by n - 1 = 2
    // gives a deviation of 0.1: 200 ms and 100 ms.
    const double mean = sum / n;
    double sq = 0.0;
    for (double s : seconds)
        sq += (s - mean) * (s - mean);
    const double sd = n > 1 ? std::sqrt(sq / (n - 1)) : 0.0;
    return {Num::round2(mean * 1000.0), Num::round2(sd * 1000.0)};
}

int get_api_delay(std::optional<double> latency_ms, std::optional<double> jitter_ms) {
    if (!latency_ms || !jitter_ms)
        return 5000;
    struct Row {
        double latency, jitter;
        int delay;
    };
    static const Row table[] = {{200, 100, 1000}, {400, 200, 2000}, {600, 300, 3000}, {800, 400, 4000}};
    // The first row that holds both values wins, so rows must stay in rising order. 150 ms with
    // 250 ms jitter fails the first two rows on jitter alone and gives 3000.
    for (const Row &r : table)
        if (*latency_ms <= r.latency && *jitter_ms <= r.jitter)
            return r.delay;
    return 5000;
}

bool check_internet(const QList<NetInterface> &interfaces) {
    for (const NetInterface &i : interfaces) {
        if (!i.up)
            continue;
        for (const QHostAddress &a : i.addresses) {
            // Only an IPv4 address outside 127.x counts as a connection; with IPv6 addresses alone
            // the machine is taken as offline.
            if (a.protocol() != QAbstractSocket::IPv4Protocol || a.toString().startsWith("127."))
                continue;
            if (JOL && JOL->KWS_RestartCheck) {
                // Cleared so that one outage is reported once, however often the check runs, until
                // the flag is set again.
                JOL->KWS_RestartCheck = false;
                JOL->KWS_URestart = true;
                Print(T() + " - ! ! !- .. Recovered Internet Connection .. - ! ! ! -");
                JOL->InternetLost_Once = true;
            }
            return false;
        }
    }
    return true;
}

namespace {
std::function<QList<NetInterface>()> g_interfaceSource;
} // namespace

void setNetInterfaceSource(std::function<QList<NetInterface>()> source) { g_interfaceSource = std::move(source); }

bool check_internet() {
    if (g_interfaceSource)
        return check_internet(g_interfaceSource());
    // The machine's interfaces are copied into plain records so that real and substituted lists
    // pass through the same test.
    QList<NetInterface> list;
    for (const QNetworkInterface &ni : QNetworkInterface::allInterfaces()) {
        NetInterface n;
        n.up = ni.flags().testFlag(QNetworkInterface::IsUp);
        for (const QNetworkAddressEntry &e : ni.addressEntries())
            n.addresses << e.ip();
        list << n;
    }
    return check_internet(list);
}
