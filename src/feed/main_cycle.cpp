#include "feed/main_cycle.h"

#include "broker/broker_worker.h"
#include "broker/latency.h"
#include "feed/deferred_calls.h"
#include "feed/kite_ticker.h"
#include "feed/kws_callbacks.h"
#include "feed/ladder.h"
#include "feed/tick_handler.h"
#include "feed/ws_supervision.h"
#include "shell/dates.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/print.h"
#include "shell/style.h"
#include "shell/timers.h"

#include <QTimer>
#include <exception>

namespace {

// The ladder fields in strike-table order: calls ITM, ATM, OTM; puts OTM, ATM, ITM.
struct SideFields {
    std::array<int *, 3> strike;
    std::array<double *, 3> ask;
    std::array<double *, 3> delta;
    std::array<const char *, 3> strikeCell;
    std::array<const char *, 3> askCell;
};

SideFields callFields() {
    QEL_JOL &j = *JOL;
    return {{&j.CE_ITM_STRIKE, &j.CE_ATM_STRIKE, &j.CE_OTM_STRIKE},
            {&j.CE_ITM_ASK, &j.CE_ATM_ASK, &j.CE_OTM_ASK},
            {&j.CE_ITM_DELTA, &j.CE_ATM_DELTA, &j.CE_OTM_DELTA},
            {"C2", "C3", "C4"},
            {"B2", "B3", "B4"}};
}

SideFields putFields() {
    QEL_JOL &j = *JOL;
    return {{&j.PE_OTM_STRIKE, &j.PE_ATM_STRIKE, &j.PE_ITM_STRIKE},
            {&j.PE_OTM_ASK, &j.PE_ATM_ASK, &j.PE_ITM_ASK},
            {&j.PE_OTM_DELTA, &j.PE_ATM_DELTA, &j.PE_ITM_DELTA},
            {"E2", "E3", "E4"},
            {"F2", "F3", "F4"}};
}

bool buyPending(Leg l) { return JOL->leg[l].entryOrderPending(); }

// A new index or a new expiry of the displayed index.
void onChange() {
    for (Leg l : ALL_LEGS) {
        if (buyPending(l))
            continue;
        JOL->leg[l].BuySell = 0;
        if (!JOL->leg[l].LEG && MainCycle::hasFinishedTrade(l))
            MainCycle::clearFinishedRows(l);
    }
    for (const SideFields &side : {callFields(), putFields()}) {
        for (int r = 0; r < 3; ++r) {
            *side.strike[r] = 0;
            Win->setText(side.strikeCell[r], "0");
            Win->setText(side.askCell[r], "0.0");
        }
    }
    Win->setText("D3", "0.0");
}

// One side of the ladder: the fields follow the strike table when its three quotes are
// there; the cells always show the fields as they stand.
void showSide(const SideFields &side, const LadderSide &filled, bool ok) {
    for (int r = 0; r < 3; ++r) {
        if (ok) {
            *side.strike[r] = filled.strike[r];
            *side.ask[r] = filled.ask[r];
            *side.delta[r] = filled.delta[r];
        }
        Win->setText(side.strikeCell[r], QString::number(*side.strike[r]));
        Win->setText(side.askCell[r], Num::fixed2(*side.ask[r]));
    }
}

bool cellAbove0(const char *cell) {
    double v = 0.0;
    return Num::parse(Win->text(cell), &v) && v > 0.0;
}

// The lot estimate while the ladder is complete, else the plain captions.
void lotEstimateTrigger(Leg leg) {
    for (const SideFields &side : {callFields(), putFields()})
        for (int r = 0; r < 3; ++r)
            if (*side.strike[r] <= 0 || !cellAbove0(side.askCell[r]))
                return;
    if (JOL->Live_Balance <= 0.0)
        return;
    if (!JOL->leg[leg].LEG && Win->text(cellOf('B', leg, Row::Input)).isEmpty() &&
        GUI->leg[leg].E7flag == QLatin1String("CHART")) {
        DeferredCalls::Lot_Estimate(leg);
        return;
    }
    if (Win->text("A2") != QLatin1String("ITM")) {
        Win->setText("A2", "ITM");
        Win->setText("A3", "ATM");
        Win->setText("A4", "OTM");
        Win->setText("G2", "OTM");
        Win->setText("G3", "ATM");
        Win->setText("G4", "ITM");
    }
}

std::function<bool()> &logoutQuestionHook() {
    static std::function<bool()> isOpen;
    return isOpen;
}

bool logoutQuestionOpen() { return logoutQuestionHook() && logoutQuestionHook()(); }

// The forced logout, once the round trip is measured again. The probe runs on the
// broker worker; until its result is in, and while the logout question is open (this
// cycle goes on under it), the passes that find the attempts spent wait instead of
// starting another.
void giveUp() {
    if (BrokerWorker::busy(BrokerWorker::Kind::LatencyProbe) || logoutQuestionOpen())
        return;
    Print(eventLine("Zerodha Server Not Responding."));
    remeasureLatency(false, [] {
        // The trader's own logout question, asked meanwhile, decides.
        if (!Win || !GUI || logoutQuestionOpen())
            return;
        Print(QString(10, ' ') + "Maximum Reconnection Attempts Reached (KWS-UND). Logging Out.");
        // Selecting the item runs the profile menu's handler, which asks the logout
        // question right here. Its No resets the counters and leaves the menu at the
        // user id, so the trader stays signed in and the passes after it reconnect the
        // feed: open legs must not test their stops against frozen prices.
        if (QComboBox *i0 = Win->combo("I0")) {
            const int idx = i0->findText("Logout");
            if (idx >= 0)
                i0->setCurrentIndex(idx);
        }
    });
}

} // namespace

namespace MainCycle {

bool hasFinishedTrade(int leg) {
    const Leg l = static_cast<Leg>(leg);
    const QString status = Win->text(cellOf('I', l, Row::Position));
    if (status == QLatin1String("CANCELLED") || status == QLatin1String("REJECTED"))
        return true;
    if (Win->text(cellOf('C', l, Row::Input)).isEmpty())
        return false;
    for (char c : {'E', 'F', 'G', 'H'})
        if (Win->text(cellOf(c, l, Row::Position)).isEmpty())
            return false;
    return true;
}

void clearFinishedRows(int leg) {
    const Leg l = static_cast<Leg>(leg);
    LegFields &f = JOL->leg[l];
    GuiLeg &g = GUI->leg[l];
    f.Stop_Trail = true;
    g.E_Value = 0.0;
    f.Trail_Count = 0;
    f.TPL = 0;
    f.Risk = 0;
    f.OPT_Trade_Symbol.clear();
    f.CEPE.clear();
    f.BuyPrice = 0;
    f.SellPrice = 0;
    f.Margin_Req = 0;
    f.Investment = 0;
    f.BuyQty = 0;
    f.BuyQtyTr = LotQty();
    f.My_UTarget = 0;
    f.Current_USL = 0;
    f.My_FNOTarget = 0;
    g.I_flag = false;

    auto in = [l](char c) { return cellOf(c, l, Row::Input); };
    auto pos = [l](char c) { return cellOf(c, l, Row::Position); };
    Win->setText(pos('A'), indexInfo(l).prefix);
    setCellColors(pos('A'), std::nullopt, QString("black"));
    Win->setText(pos('I'), "");
    setCellColors(pos('I'), QString("white"));
    Win->setText(in('E'), "0.0");
    for (char c : {'B', 'C', 'D', 'F'})
        Win->setText(in(c), "");
    for (char c : {'B', 'C', 'D', 'E', 'F', 'G', 'H'})
        Win->setText(pos(c), "");
    setCellColors(in('E'), QString("white"), QString(g.E7flag == QLatin1String("CHART") ? "black" : "blue"));
    setCellColors(in('H'), QString("white"), QString(GUI->PP_equ_SL ? "black" : "blue"));
    setCellColors(in('G'), QString("white"), QString("blue"));
    setCellColors(in('I'), QString("white"), QString("blue"));
    for (const QString &cell : {in('B'), in('D'), pos('C'), pos('D'), pos('F'), pos('G'), pos('H')})
        setCellColors(cell, QString("white"), QString("black"));
}

void ladderPass() {
    // The index asked for, and its option expiry.
    if (!JOL->Ready_Once)
        JOL->oc_symbol = JOL->SharedPVar.value(0);
    const int legIndex = legOf(JOL->oc_symbol);
    if (legIndex < 0)
        return;
    const Leg leg = static_cast<Leg>(legIndex);
    const QString expiryText = Win->text(indexInfo(leg).expiryCombo);
    const QDate expiry = Dates::fromIso(expiryText);
    if (JOL->oc_symbol != JOL->pre_oc_opt_symbol)
        JOL->Symbol_Changed = true;

    // A change of either clears finished rows and zeroes the ladder.
    if (JOL->oc_symbol != JOL->pre_oc_opt_symbol || expiryText != JOL->pre_oc_opt_expiry) {
        onChange();
        JOL->pre_oc_opt_symbol = JOL->oc_symbol;
        JOL->pre_oc_opt_expiry = expiryText;
    }

    // Ladder, handshake and lot estimate, guarded together.
    try {
        if (!JOL->KWS_OPT_Data.isEmpty() && !JOL->mkt[leg].Kws_OPTFlag) {
            const QVector<LadderRow> &table = JOL->mkt[leg].ITMATMOTM_df;
            LadderSide calls, puts;
            const bool callsOk = fillLadderSide(JOL->KWS_OPT_Data, indexInfo(leg).optPrefix, expiry, table, "CE", calls);
            const bool putsOk = fillLadderSide(JOL->KWS_OPT_Data, indexInfo(leg).optPrefix, expiry, table, "PE", puts);
            if (!JOL->Ready_Once)
                paintUnderlyingCell();
            showSide(callFields(), calls, callsOk);
            showSide(putFields(), puts, putsOk);
            if (JOL->Symbol_Changed) {
                JOL->SharedPVar[1] = JOL->oc_symbol;
                JOL->Symbol_Changed = false;
            }
        }
        JOL->TT_Exception_Flag = false;
        lotEstimateTrigger(leg);
    } catch (const std::exception &) {
        JOL->TT_Exception_Flag = true;
        Win->setText("D0", "Exception\nMain Data");
    }
}

void supervise() {
    if (!kws_nse)
        return;
    try {
        if (!kws_nse->is_connected()) {
            if (GUI->I0Status == QLatin1String("Logout"))
                return;
            switch (reconnectStep(JOL->Kws_ReconnAttempt, JOL->Kws_DelayCounter, JOL->Kws_MaxReconAttempt)) {
            case DownStep::Wait:
                break;
            case DownStep::Attempt:
                Print(eventLine(QString("Attempting to Re-Store Zerodha Connection (Attempt %1)...")
                                    .arg(JOL->Kws_ReconnAttempt)));
                // The same client, with its settings; on connection it subscribes the
                // whole map again.
                connectFeed(kws_nse);
                JOL->KWS_Resterted = true;
                break;
            case DownStep::GiveUp:
                giveUp();
                break;
            }
            return;
        }
        if (JOL->KWS_URestart) {
            kws_nse->close();
            JOL->KWS_URestart = false;
            JOL->KWS_Functional = false;
            JOL->KWS_Check = 0;
            JOL->Delay_KWS_Restart = true;
            JOL->KWS_Closed = true;
        } else if (JOL->KWS_Closed && JOL->KWS_Resterted) {
            Print(eventLine("Zerodha Connection Re-Stored Successfully"));
            JOL->KWS_Closed = false;
            JOL->KWS_Resterted = false;
        }
        JOL->Kws_ReconnAttempt = 0;
        JOL->Kws_DelayCounter = 0;
    } catch (const std::exception &) {
        Print(eventLine("Underlaying Data KWS Connection Error"));
    }
}

void setLogoutQuestionOpen(std::function<bool()> isOpen) { logoutQuestionHook() = std::move(isOpen); }

} // namespace MainCycle

void QEL_MAIN() {
    if (!JOL || !GUI || !Win)
        return;
    try {
        MainCycle::ladderPass();
    } catch (const std::exception &) {
        JOL->TT_Exception_Flag = true;
        Win->setText("D0", "Exception\nMain Data");
    }
    MainCycle::supervise();
    if (!JOL)
        return;  // the logout question ended the run
    JOL->qel_main_interval = JOL->ZDelay + (JOL->Delay_KWS_Restart ? 1000 : 0);
    start_schedule("QEL_MAIN", JOL->qel_main_interval);
}
