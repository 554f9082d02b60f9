#include "dialogs/leg_reset.h"

#include "dialogs/alerts.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/print.h"
#include "shell/style.h"

namespace {

std::function<void()> &strikeButtonsPlainPainter() {
    static std::function<void()> paint;
    return paint;
}

void paintStrikeButtonsPlain() {
    if (strikeButtonsPlainPainter())
        strikeButtonsPlainPainter()();
}

} // namespace

void setStrikeButtonsPlainPainter(std::function<void()> paint) { strikeButtonsPlainPainter() = std::move(paint); }

void clearEntryRequest(int leg) {
    if (leg < 0 || leg >= LEG_COUNT || !JOL)
        return;
    LegFields &f = JOL->leg[static_cast<size_t>(leg)];
    f.Price_Try.reset();
    f.buyOrder = Orders::release(f.buyOrder);
    f.SharedPVar.clear();
    if (Win)
        if (QWidget *expiry = Win->cell(indexInfo(leg).expiryCombo))
            expiry->setEnabled(true);
    paintStrikeButtonsPlain();
    f.Intreasted_Trade = false;
}

void endLegInSystem(int leg) {
    if (leg < 0 || leg >= LEG_COUNT || !JOL)
        return;
    LegFields &f = JOL->leg[static_cast<size_t>(leg)];
    f.Delta = 0.6;
    f.exitOrder = Orders::release(f.exitOrder);
    f.LEG = false;
    f.Stop_Trail = true;
    f.OPT_Trade_Symbol.clear();
    // A target hit of the ended leg must not block the manual exit of the next one.
    f.MayBook = false;
    if (GUI)
        GUI->leg[static_cast<size_t>(leg)].I_flag = false;
    closeOrderProblemBox(leg);
}

void dropLegInSystem(int leg) {
    if (leg < 0 || leg >= LEG_COUNT || !JOL || !GUI)
        return;
    const Leg l = static_cast<Leg>(leg);
    LegFields &f = JOL->leg[static_cast<size_t>(leg)];
    const GuiLeg &g = GUI->leg[static_cast<size_t>(leg)];
    const QString index = indexInfo(l).name;
    const QString exitCell = cellOf('I', l, Row::Position);

    if (f.LEG && !f.Stop_Trail) {
        Print("          ********  (N E E D  --   M A N U A L  --   C O N T R O L)  ********");
        endLegInSystem(leg);
        setCellColors(cellOf('H', l, Row::Input), "white", GUI->PP_equ_SL ? "black" : "blue");
        setCellColors(cellOf('C', l, Row::Position), "white", "black");
        setCellColors(cellOf('H', l, Row::Position), "white", "black");
        Print(eventLine(QString("********  Cancelled %1 Trailing Position  ********").arg(index)));
    } else {
        f.LEG = false;
        f.Stop_Trail = true;
        setCellColors(cellOf('D', l, Row::Input), "white", "black");
        setCellColors(cellOf('E', l, Row::Input), "white", g.E7flag == "CHART" ? "black" : "blue");
        Print(eventLine(QString("********  Cancelled %1 Buying Position  ********").arg(index)));
        clearEntryRequest(leg);
    }
    if (Win)
        Win->setText(exitCell, "CANCELLED");
    setCellColors(exitCell, "red", "white");
}
