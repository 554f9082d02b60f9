/*
 * Steps the booking plan of the displayed index and records manual exit requests. Both handlers
 * check the leg's state before changing anything and end with the focus on D0. An exit request is
 * only a flag left on the leg; no order is sent from here.
 */
#include "commands/booking_plan.h"

#include "commands/chart_inputs.h"
#include "shell/globals.h"
#include "shell/main_window.h"
#include "shell/style.h"

#include <QStringList>

namespace Commands {

namespace {

const QStringList &plans() {
    static const QStringList p{"F ( P / L )", "F ( P / L )-20%", "F ( P / L )-33%", "F ( P / L )-50%",
                               "F ( P / L )-100%"};
    return p;
}

// The index on display, when the selection has settled on it and it may still change
// its plan: no leg, no accepted entry and an empty lots cell.
int planIndex() {
    // The selection counts as settled once both SharedPVar slots and oc_symbol name the same
    // index.
    const QString slot0 = JOL->SharedPVar.value(0);
    if (slot0 != JOL->SharedPVar.value(1) || slot0 != JOL->oc_symbol)
        return -1;
    for (Leg leg : ALL_LEGS) {
        const LegFields &f = JOL->leg[leg];
        if (JOL->oc_symbol == indexInfo(leg).name && Win->text(cellOf('B', leg, Row::Input)).isEmpty() && !f.LEG &&
            !f.Intreasted_Trade)
            return leg;
    }
    return -1;
}

} // namespace

QString nextBookingPlan(const QString &plan) {
    // An unknown text gives -1 from indexOf, so it moves to place 0; the last plan, at place 4,
    // wraps to 0 as well.
    const int at = plans().indexOf(plan);
    return plans().value((at + 1) % plans().size());
}

void G12Pressed() {
    if (!JOL || !GUI || !Win)
        return;
    const int leg = planIndex();
    if (leg >= 0) {
        GuiLeg &g = GUI->leg[leg];
        g.G12flag = nextBookingPlan(g.G12flag);
        Win->setText("G12", g.G12flag);
    }
    focusD0();
}

void exitButtonPressed(Leg leg) {
    if (!JOL || !GUI || !Win)
        return;
    LegFields &f = JOL->leg[leg];
    const QString button = cellOf('I', leg, Row::Position);
    if (f.LEG && !Win->text(cellOf('H', leg, Row::Position)).isEmpty() && !f.MayBook && !f.saleOrderPending()) {
        // The stop distance is copied before the request flag is raised, so the flag never stands
        // without it.
        f.Exit_SL = f.SL_in_Points;
        Win->setText(button, "Wait");
        setCellColors(button, "yellow", "black");
        GUI->leg[leg].I_flag = true;
    }
    focusD0();
}

} // namespace Commands
