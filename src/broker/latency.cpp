#include "broker/latency.h"

// These arrive with the broker gateway.
LatencyProbe measure_kite_api_latency_and_jitter(KiteApp &, int) { return {}; }
int get_api_delay(std::optional<double>, std::optional<double>) { return 5000; }
bool check_internet() { return false; }
void confirm_logout() {}
