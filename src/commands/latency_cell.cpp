/*
 * Remeasures latency when signed in; focus returns to D0 either way.
 */
#include "commands/latency_cell.h"

#include "broker/latency.h"
#include "commands/chart_inputs.h"
#include "shell/globals.h"

void A6Pressed() {
    if (signedIn())
        remeasureLatency(true);
    Commands::focusD0();
}
