#pragma once
// The latency class that paces all broker work, the network check and the logout.
#include <QJsonObject>
#include <optional>

class KiteApp;

struct LatencyProbe {
    std::optional<QJsonObject> lastAnswer;  // last successful balance answer
    std::optional<double> latency_ms;       // mean round trip
    std::optional<double> jitter_ms;        // sample standard deviation
};

LatencyProbe measure_kite_api_latency_and_jitter(KiteApp &kite, int attempts = 5);
int get_api_delay(std::optional<double> latency_ms, std::optional<double> jitter_ms);
// True when the machine is offline; reports a recovery after an outage.
bool check_internet();
// The logout question and, on Yes, the end of the run.
void confirm_logout();
