/*
 * Switches the index on display and restarts the main cycle after a change of index or expiry. An
 * index click writes only slot 0 of the shared selection, then repaints the cells from the values
 * stored for the new leg, so each leg keeps its own modes and levels while another is shown.
 */
#include "commands/index_buttons.h"

#include "commands/chart_inputs.h"
#include "commands/strike_buttons.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/style.h"
#include "shell/timers.h"

#include <QTimer>

namespace Commands {

void indexButtonPressed(Leg leg) {
    if (!JOL || !GUI || !Win)
        return;
    const QString name = indexInfo(leg).name;
    const QString slot0 = JOL->SharedPVar.value(0);
    // After a click slot 0 runs ahead of slot 1 and oc_symbol; until all three agree again,
    // further clicks are dropped.
    const bool settled = slot0 == JOL->SharedPVar.value(1) && slot0 == JOL->oc_symbol;
    const int shown = legOf(JOL->oc_symbol);
    if (!settled || shown < 0 || shown == leg || !signedIn())
        return;

    for (Leg other : ALL_LEGS)
        if (other == leg)
            setCellColors(indexInfo(other).indexButton, "green", "white");
        else
            setCellColors(indexInfo(other).indexButton, "white", "blue");
    JOL->SharedPVar[0] = name;
    // Stopped before the cells are rewritten and posted again as the last step.
    stop_schedule("QEL_MAIN");

    GuiLeg &g = GUI->leg[leg];
    Win->setText("E17", g.E17flag);
    if (g.E17flag == "NORMAL")
        setCellColors("E17", "white", "blue");
    else
        setCellColors("E17", "#FFE6E6", "red");
    Win->setText("E7", g.E7flag);

    const QString entry = cellOf('E', leg, Row::Input);
    if (g.E7flag == "CHART") {
        // CHART mode does not use the entry level, so a leg without a trade has any leftover one
        // zeroed; an open leg keeps its own.
        if (!JOL->leg[leg].LEG && (g.E_Value != 0 || Win->text(entry).isEmpty())) {
            g.E_Value = 0.0;
            Win->setText(entry, "0.0");
        }
        setCellColors(entry, "white", "black");
        focusD0();
    } else {
        if (Win->text(entry).isEmpty()) {
            g.E_Value = 0.0;
            Win->setText(entry, "0.0");
        }
        setCellColors(entry, "white", "blue");
        if (g.E_Value == 0)
            Select_Focus(leg);
        else
            focusD0();
    }
    Win->setText("G12", g.G12flag);
    paintStrikeButtonsPlain();
    post_start_schedule("QEL_MAIN", 0);
}

void B17_C17_D17Pressed() {
    if (!JOL || !Win || !signedIn())
        return;
    stop_schedule("QEL_MAIN");
    post_start_schedule("QEL_MAIN", 10, 1);
    focusD0();
}

} // namespace Commands
