#include "feed/status_cycle.h"

#include "broker/account.h"
#include "broker/broker_worker.h"
#include "broker/kite_app.h"
#include "broker/latency.h"
#include "feed/candle_clock.h"
#include "feed/deferred_calls.h"
#include "feed/kite_ticker.h"
#include "feed/status_rules.h"
#include "shell/clock.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/sound.h"
#include "shell/style.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTimer>
#include <cstdio>
#include <exception>

namespace {

// The network check; the loss is reported once per outage.
bool network() {
    const bool offline = check_internet();
    JOL->Internet_NotConnected = offline;
    if (offline && JOL->InternetLost_Once) {
        Print(T() + " - ! ! !- ..   Lost Internet Connection    .. - ! ! ! -");
        Win->setText("D0", "Lost Internet\nConnection");
        JOL->InternetLost_Once = false;
    }
    return offline;
}

// One colour change of D0 a second, by what matters most.
void statusPanel(bool offline) {
    const bool bright = !JOL->Program_Running;
    if (offline) {
        JOL->KWS_RestartCheck = true;
        setCellColors("D0", QString(bright ? "red" : "#D6D6D2"), QString("white"));
    } else if (JOL->TT_Exception_Flag) {
        setCellColors("D0", QString("#FF0000"), QString(bright ? "white" : "black"));
    } else if (JOL->TT_OB_LB_Flag) {
        Win->setText("D0", "Check Internet\nZerodha(OB/LB)");
        setCellColors("D0", QString("#FC6F03"), QString(bright ? "white" : "black"));
    } else {
        const int leg = legOf(JOL->oc_symbol);
        if (GUI->I0Status != QLatin1String("Profile") && leg >= 0)
            Win->setText("D0", statusText(static_cast<Leg>(leg),
                                          JOL->JOL_OTU_option.value(1) == QLatin1String("FUTURE"),
                                          GUI->leg[static_cast<size_t>(leg)].FUT_EXP));
        setCellColors("D0", QString(bright ? "#3392FF" : "#D6D6D2"), QString(bright ? "white" : "black"));
    }
    if (!offline) {
        // The profit-points cells of trailing legs blink with the panel.
        for (Leg l : ALL_LEGS) {
            if (JOL->leg[l].Stop_Trail || !JOL->leg[l].LEG)
                continue;
            setCellColors(cellOf('H', l, Row::Input), QString(bright ? "#3392FF" : "white"),
                    QString(GUI->PP_equ_SL ? "black" : "blue"));
        }
    }
    JOL->Program_Running = !JOL->Program_Running;
}

// Legs waiting for a break-out or pull-back show the live underlying.
void waitingEntries() {
    if (JOL->Ready_Once)
        return;
    for (Leg l : ALL_LEGS) {
        LegFields &f = JOL->leg[l];
        const bool waiting =
            !f.LEG && (f.Intreasted_Trade || (GUI->leg[l].E7flag != QLatin1String("CHART") && f.BOPB_Value > 0.0 &&
                                              !Win->text(cellOf('C', l, Row::Position)).isEmpty()));
        if (waiting)
            Win->setText(cellOf('F', l, Row::Input), Num::fixed2(JOL->mkt[l].Und_Value));
        f.BOPB_Active = waiting;
    }
}

// Candle closes start the reloads.
void candleCloses(const QDateTime &now) {
    const CandleCloseCheck c = trackCandleCloses(*JOL, now);
    if (c.reload == CandleReload::Update5)
        DeferredCalls::Update_5MSL_Data();
    else if (c.reload == CandleReload::Update3)
        DeferredCalls::Update_3MSL_Data();
}

// The tick watchdog, in market hours only.
void tickWatchdog(const QDateTime &now, bool offline) {
    if (!inMarketHours(now.time(), JOL->Trade_Start_Time, JOL->Trade_Stop_Time))
        return;
    if (watchdogStep(JOL->KWS_Functional, JOL->KWS_Check, offline)) {
        setCellColors("A6", QString("red"));
        JOL->KWS_URestart = true;
    }
}

// The main cycle closed the client for a restart; once it is connected again
// the 3-minute candles are reloaded.
void pendingRestart() {
    if (JOL->Delay_KWS_Restart && kws_nse && kws_nse->is_connected()) {
        DeferredCalls::Login_3MSL_Data();
        JOL->Delay_KWS_Restart = false;
    }
}

// One timed balance request, on the broker worker. The round trip is timed there with
// a monotonic timer, not the exchange clock, which tests and the demo move at will.
struct BalanceSample {
    double seconds = 0.0;
    std::optional<QJsonObject> answer;  // absent: the request failed
};

BalanceSample timedBalance(KiteApp *k) {
    BalanceSample s;
    QElapsedTimer timer;
    timer.start();
    try {
        if (k)
            s.answer = k->margins();
    } catch (const std::exception &) {
        s.answer.reset();
    }
    s.seconds = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    return s;
}

// A sample is in: 15 good ones make a batch, and in REAL mode an answer is the live
// balance.
void sampled(const BalanceSample &s) {
    if (!JOL || !Win)
        return;
    if (s.answer)
        JOL->Zlatencies.push_back(s.seconds);
    else
        setCellColors("A6", QString("#FFC300"));

    const LatencyBatchStep step = latencyBatchStep(JOL->Zlatencies, JOL->Zlatency_Counter);
    if (step.complete) {
        JOL->ZLatency = step.latency_ms;
        JOL->ZJitter = step.jitter_ms;
        JOL->ZDelay = get_api_delay(step.latency_ms, step.jitter_ms);
        Win->setText("A6", QString::number(JOL->ZDelay / 1000));
    } else if (step.dropped) {
        JOL->ZDelay = 5000;
        Win->setText("A6", "5");
    }
    if (JOL->MY_TRADE == QLatin1String("REAL") && !JOL->Internet_NotConnected && s.answer) {
        if (const std::optional<double> v = liveBalanceOf(*s.answer)) {
            JOL->Live_Balance = *v;
            Win->setText("G17", Num::fixed2(JOL->Live_Balance));
        }
    }
}

// A sampling pass asks the worker for one timed balance request. While the previous
// one is still out (a slow or silent broker) the pass asks for none and the batch does
// not count it: the window never waits for the broker.
void sampleRoundTrip() {
    BrokerWorker::post<BalanceSample>(BrokerWorker::Kind::BalanceSample, timedBalance, sampled);
}

// The live balance: the broker's in REAL mode (the last one answered), the paper
// balance cell in PAPER mode.
void liveBalance() {
    if (JOL->MY_TRADE == QLatin1String("REAL")) {
        Win->setText("G17", Num::fixed2(JOL->Live_Balance));
    } else if (JOL->MY_TRADE == QLatin1String("PAPER")) {
        double v = 0.0;
        if (Num::parse(Win->text("G17"), &v))
            JOL->Live_Balance = v;
    }
}

} // namespace

void StatusJOL_UpdateFUT_pass() {
    if (!JOL || !GUI || !Win)
        return;
    const bool offline = network();
    statusPanel(offline);
    waitingEntries();
    const QDateTime now = Clock::now();
    candleCloses(now);
    tickWatchdog(now, offline);
    Win->setText("D6", now.toString("HH : mm : ss"));
    pendingRestart();

    const bool sampling = !offline && (JOL->MY_TRADE == QLatin1String("REAL") ||
                                       (JOL->MY_TRADE == QLatin1String("PAPER") && JOL->Program_Running));
    liveBalance();
    if (sampling)
        sampleRoundTrip();
    reapAudioPlayer();
}

void StatusJOL_UpdateFUT() {
    if (!JOL || !Win)
        return;
    try {
        StatusJOL_UpdateFUT_pass();
    } catch (const std::exception &e) {
        // A pass that trips over a value still schedules the next one.
        std::fprintf(stderr, "status cycle: %s\n", e.what());
    }
    // Tied to the main window, so the cycle ends with it.
    QTimer::singleShot(1000, Win, [] { StatusJOL_UpdateFUT(); });
}
