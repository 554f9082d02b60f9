#pragma once
// The latency class that paces all broker work, and the network check.
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QVector>
#include <QString>
#include <functional>
#include <optional>

class KiteApp;

struct LatencyProbe {
    std::optional<QJsonObject> lastAnswer;  // last successful balance answer
    std::optional<double> latency_ms;       // mean round trip
    std::optional<double> jitter_ms;        // sample standard deviation
    int answered = 0;                       // requests that were answered
};

// The mean of round trips given in seconds and their sample standard deviation (0 for
// a single one), both in milliseconds to two decimals. Needs at least one sample.
struct RoundTripStats {
    double latency_ms = 0.0;
    double jitter_ms = 0.0;
};
RoundTripStats roundTripStats(const QVector<double> &seconds);

// Times `attempts` balance requests, 0.2 s apart (the pause follows every request); a
// failed request gives no sample and calls `onFailedRequest`. Touches no widget and
// prints nothing, so it runs on the broker worker; `pause` defaults to the worker's.
LatencyProbe measure_kite_api_latency_and_jitter(KiteApp &kite, int attempts = 5,
                                                 const std::function<void()> &onFailedRequest = {},
                                                 const std::function<void(int ms)> &pause = {});
// Worker thread: the probe of the sign-in and of every re-measure, five timed balance
// requests with A6 painted "#FFC300" on the window thread for each failed one; without
// a client (nullptr) no request, A6 painted once and nothing measured.
LatencyProbe probeLatency(KiteApp *client);
// Window thread: the probe's own lines, "All API calls failed." after a blank line when
// nothing answered, the latency of the only answer when one did.
void printProbeNotes(const LatencyProbe &probe);

// How a probe's outcome is written: the sign-in's lines ("Zerodha RTT : {:.2f} ms,
// SD RTT: {:.2f} ms, ({}) ms", or the failure line in red), or a re-measure's
// ("{time}, Zerodha RTT : {:.2f} ms, SD RTT: {:.2f} ms, ({} ms)", or the red failure
// line indented by ten blanks).
enum class ProbeLines { SignIn, Remeasure };
// Window thread: the probe's notes printed, ZLatency and ZJitter stored (when measured)
// and ZDelay, then the RTT line or the failure line; `showInA6` also shows the class
// in whole seconds in A6.
void reportLatencyProbe(const LatencyProbe &probe, ProbeLines lines, bool showInA6);

// Window thread: the probe on the broker worker, then its report (as a re-measure's)
// on the window thread; `then` runs last. The re-measure of the main cycle and of the
// latency cell. False, and nothing started, while a probe is already out.
bool remeasureLatency(bool showInA6, std::function<void()> then = {});
// The latency class (ZDelay) of a mean round trip and its jitter, in milliseconds.
int get_api_delay(std::optional<double> latency_ms, std::optional<double> jitter_ms);

// True when the machine is offline; reports a recovery after an outage.
bool check_internet();
// The same check on a given list of interfaces (tests).
struct NetInterface {
    bool up = false;
    QList<QHostAddress> addresses;
};
bool check_internet(const QList<NetInterface> &interfaces);
// Tests: the interfaces check_internet() looks at in place of the machine's (none set:
// the machine's own).
void setNetInterfaceSource(std::function<QList<NetInterface>()> source);
