/*
 * Turns a click on a strike button into a buy request for the leg on display. The click must pass
 * the selection check, the chart condition and the price checks; then the side, moneyness and
 * strike are stored in the leg's fields and its entry timer is started. A refused click leaves the
 * leg's fields alone and queues the diagnostics instead.
 */
#include "commands/strike_buttons.h"

#include "commands/chart_inputs.h"
#include "dialogs/alerts.h"
#include "entry/entry_cycle.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/numbers.h"
#include "shell/style.h"
#include "shell/timers.h"

#include <QTimer>

namespace Commands {

using Entry::LadderRow;
using Entry::Side;

// Calls need the underlying above the bull level g in plain CHART mode, puts need it below the
// bear level i. In PB mode the entry level lies between stop and underlying: a call with g 95, e
// 100 and und 105 holds. In BO mode the underlying has yet to reach the entry level: with g 95 and
// e 100, a call holds at und 98 but not at 100.
bool chartConditionHolds(Side side, const QString &chartMode, double und, double e, double g, double i) {
    const bool call = side == Side::Call;
    if (chartMode == "CHART")
        return call ? (und > g && g > 0) : (und < i && i > 0);
    if (chartMode == "CHART ( PB )")
        return call ? (und > e && e > g) : (und < e && e < i);
    // The put alone tests e > 0 here: an untyped level of 0 would otherwise pass both other
    // comparisons.
    if (chartMode == "CHART ( BO )")
        return call ? (und < e && e > g) : (und > e && e < i && e > 0);
    return false;
}

namespace {

int strikeOf(LadderRow row) { return Entry::ladderQuote(row).strike; }

// The ask cell beside the button: B2 to B4 for the calls, F2 to F4 for the puts.
QString askCellOf(LadderRow row) {
    // The row digit stays: C3 becomes B3, E2 becomes F2.
    QString b = Entry::strikeButtonOf(row);
    b[0] = b[0] == 'C' ? 'B' : 'F';
    return b;
}

// A cell that should hold a number; anything else counts as 0 (not above 0).
double numberIn(const QString &cell) {
    double v = 0;
    return Num::parse(Win->text(cell), &v) ? v : 0.0;
}

} // namespace

void strikeButtonPressed(LadderRow row) {
    if (!JOL || !GUI || !Win)
        return;
    const QString slot0 = JOL->SharedPVar.value(0);
    const QString slot1 = JOL->SharedPVar.value(1);
    const bool settled = slot1 == slot0 && slot1 == JOL->oc_symbol;
    if (!settled || GUI->I0Status == "Profile") {
        focusD0();
        return;
    }
    const Side side = Entry::sideOf(row);
    const QString button = Entry::strikeButtonOf(row);
    const QString moneyness = Entry::moneynessOf(row);
    const int legIndex = legOf(slot0);

    // Each later check runs only while ok still holds, so a negative index is never turned into a
    // Leg.
    bool ok = legIndex >= 0;
    if (ok) {
        const Leg leg = static_cast<Leg>(legIndex);
        const GuiLeg &g = GUI->leg[leg];
        // A row whose C cell still holds text refuses a new request until it is cleared.
        ok = Win->text(cellOf('C', leg, Row::Input)).isEmpty() &&
             chartConditionHolds(side, g.E7flag, JOL->mkt[leg].Und_Value, g.E_Value, g.G_Value, g.I_Value);
    }
    ok = ok && strikeOf(row) > 0;
    ok = ok && numberIn("G17") > 0;
    ok = ok && numberIn(askCellOf(row)) > 0;

    if (!ok) {
        // The diagnostics look at the ladder and the cells as they are when they run.
        QTimer::singleShot(0, Win, [row, side, moneyness] {
            // This runs from the event loop after the handler has returned, so the globals are
            // tested again.
            if (!JOL || !Win)
                return;
            const double strike = strikeOf(row);
            const double ask = numberIn(askCellOf(row));
            if (side == Side::Call)
                C234_Error_Message(strike, ask, moneyness);
            else
                E234_Error_Message(strike, ask, moneyness);
        });
        focusD0();
        return;
    }

    const Leg leg = static_cast<Leg>(legIndex);
    // One read serves both the button text and the stored request, so the two cannot differ.
    const int strike = strikeOf(row);
    Win->setText(button, QString::number(strike));
    // The index on display has one request at most: a click that replaces one not yet
    // taken up leaves only its own button marked.
    paintStrikeButtonsPlain(row);
    setCellColors({Win->cell(button)}, QString(side == Side::Call ? "green" : "red"), QString("white"));
    LegFields &f = JOL->leg[leg];
    const QString type = side == Side::Call ? "CE" : "PE";
    f.BuyQty_Flag = false;
    f.CEPE = type;
    f.SharedPVar.type = type;
    f.SharedPVar.moneyness = moneyness;
    f.SharedPVar.strike = strike;
    // The expiry must not change under a recorded request; the row step of Refresh enables the
    // combo again.
    if (QWidget *combo = Win->cell(indexInfo(leg).expiryCombo))
        combo->setEnabled(false);
    // Refresh drops a request whose rejection flag is set, so a flag left from an earlier order
    // must not stick to this one.
    f.Order_Rejected = false;
    // Started only once the request is completely recorded, since the entry cycle works from these
    // fields.
    post_start_schedule(indexInfo(leg).entryTimer, 0);
    focusD0();
}

void paintStrikeButtonsPlain(std::optional<LadderRow> except) {
    if (!Win)
        return;
    QList<QWidget *> buttons;
    // Relies on the six rows being consecutive from CE_ITM to PE_ITM. An empty `except` differs
    // from every row, so all six are painted.
    for (int r = static_cast<int>(LadderRow::CE_ITM); r <= static_cast<int>(LadderRow::PE_ITM); ++r)
        if (static_cast<LadderRow>(r) != except)
            buttons << Win->cell(Entry::strikeButtonOf(static_cast<LadderRow>(r)));
    setCellColors(buttons, QString("white"), QString("blue"));
}

void C2Pressed() { strikeButtonPressed(LadderRow::CE_ITM); }
void C3Pressed() { strikeButtonPressed(LadderRow::CE_ATM); }
void C4Pressed() { strikeButtonPressed(LadderRow::CE_OTM); }
// The puts run in the opposite order to the calls: C2 is the ITM row, but E2 is the OTM one.
void E2Pressed() { strikeButtonPressed(LadderRow::PE_OTM); }
void E3Pressed() { strikeButtonPressed(LadderRow::PE_ATM); }
void E4Pressed() { strikeButtonPressed(LadderRow::PE_ITM); }

} // namespace Commands
