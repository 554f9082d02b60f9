#pragma once
// The booking-plan button G12 and the manual exit buttons I13 to I15. G12 chooses how
// the displayed index's next position takes its profit (the plan decides the
// trailing case at the fill); an exit button asks the index's open leg to sell all its
// lots at its next pass.
#include "shell/index_info.h"

#include <QString>

namespace Commands {

// The plan after `plan` in G12's cycle: "F ( P / L )", "F ( P / L )-20%", "-33%",
// "-50%", "-100%" and back to the first; an unknown text starts the cycle again.
QString nextBookingPlan(const QString &plan);

// G12: the displayed index's plan one place on, shown in G12, only while the index
// selection is settled and the index has no leg, no accepted entry and nothing in its
// lots cell.
void G12Pressed();

// I13, I14, I15: the manual exit request of the index's leg, accepted only while the
// leg is open, its stop cell shows text, no target step is waiting (NF_MayBook) and
// neither order slot holds an order or may (an answer lost): the stop distance is
// frozen, the button shows "Wait" black on yellow and the request is set.
void exitButtonPressed(Leg leg);

} // namespace Commands
