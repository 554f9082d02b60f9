/*
 * Turns the live balance, the risk percentage and a leg's stop levels into lot counts for six
 * strikes and shows them on the ladder captions. The three strikes of a side share one stop-loss
 * and differ in delta and ask, so each side is worked out as a unit and then written. The
 * arithmetic is left to the sizing functions.
 */
#include "entry/lot_estimate.h"

#include "entry/entry_cycle.h"
#include "shell/globals.h"
#include "shell/index_info.h"
#include "shell/main_window.h"
#include "shell/numbers.h"

#include <QStringList>
#include <array>
#include <cmath>
#include <exception>

namespace {

// The counts of one side, or none when its stop-loss is not usable.
std::optional<std::array<int, 3>> sideCounts(Leg leg, Entry::Side side, double totalRisk,
                                              const std::array<Entry::LadderRow, 3> &rows) {
    const IndexInfo &s = indexInfo(leg);
    const GuiLeg &g = GUI->leg[leg];
    const double und = JOL->mkt[leg].Und_Value;
    const double level = side == Entry::Side::Call ? g.G_Value : g.I_Value;
    // An immediate chart entry: the stop-loss runs from the underlying.
    double sl = *Entry::stopLossPoints(side, Entry::ChartMode::Chart, und, 0.0, g.G_Value, g.I_Value);
    // The minimum stop-loss widens the estimate only; the stop level stays.
    sl += Entry::minimumShortfall(sl, s.minSL);
    // With PP_equ_SL the target equals the stop-loss after widening, so this has to follow the
    // shortfall step. A negative sl becomes a positive target here but still fails the check
    // below.
    const double profitPoints = GUI->PP_equ_SL ? std::fabs(sl) : g.H_Value;
    if (!Entry::stopLossValid(level, profitPoints, sl))
        return std::nullopt;
    std::array<int, 3> counts{};
    // One strike that cannot be sized, such as one with delta 0, throws and ends the whole
    // estimate.
    for (size_t i = 0; i < 3; ++i) {
        const Entry::LadderQuote q = Entry::ladderQuote(rows[i]);
        counts[i] =
            Entry::lotsFor(totalRisk, sl, s.lotSize, q.delta, q.ask * s.lotSize, JOL->Live_Balance, s.freezeLimit)
                .lots;
    }
    return counts;
}

} // namespace

void Lot_Estimate(int legIndex) {
    if (!JOL || !GUI || !Win || legIndex < 0 || legIndex >= LEG_COUNT)
        return;
    const Leg leg = static_cast<Leg>(legIndex);
    const QStringList callCells{"A2", "A3", "A4"};
    const QStringList putCells{"G2", "G3", "G4"};
    const QStringList callWords{"ITM", "ATM", "OTM"};
    const QStringList putWords{"OTM", "ATM", "ITM"};
    // A side without a usable stop-loss shows 00, just like a count of zero; 7 lots show as 07.
    auto write = [](const QStringList &cells, const QStringList &words, const std::optional<std::array<int, 3>> &n) {
        for (int i = 0; i < 3; ++i)
            Win->setText(cells[i], QString("%1 (%2)").arg(words[i], n ? QString::asprintf("%02d", (*n)[i]) : "00"));
    };
    try {
        // A balance of 200000 at 2 percent gives 4000 to risk.
        const double totalRisk = JOL->Live_Balance * (GUI->H17_Value / 100.0);
        using Entry::LadderRow;
        write(callCells, callWords,
              sideCounts(leg, Entry::Side::Call, totalRisk, {LadderRow::CE_ITM, LadderRow::CE_ATM, LadderRow::CE_OTM}));
        // The rows must keep the order of putCells and putWords, OTM to ITM, the reverse of the
        // calls.
        write(putCells, putWords,
              sideCounts(leg, Entry::Side::Put, totalRisk, {LadderRow::PE_OTM, LadderRow::PE_ATM, LadderRow::PE_ITM}));
    } catch (const std::exception &) {
        // NIFTY has always shown its failure without blanks around the mark.
        const QString mark = leg == NF ? "(?)" : "( ? )";
        // All six captions are rewritten, because the call side may already show counts when the
        // put side throws.
        for (int i = 0; i < 3; ++i) {
            Win->setText(callCells[i], callWords[i] + " " + mark);
            Win->setText(putCells[i], putWords[i] + " " + mark);
        }
    }
}

void NF_Qty_Approx() { Lot_Estimate(NF); }
void BNF_Qty_Approx() { Lot_Estimate(BNF); }
void SNX_Qty_Approx() { Lot_Estimate(SNX); }
