#include "commands/install_handlers.h"

#include "commands/account_controls.h"
#include "commands/booking_plan.h"
#include "commands/chart_inputs.h"
#include "commands/index_buttons.h"
#include "commands/latency_cell.h"
#include "commands/pattern_buttons.h"
#include "commands/profile_menu.h"
#include "commands/refresh.h"
#include "commands/scalp_switch.h"
#include "commands/strike_buttons.h"
#include "commands/time_frame.h"
#include "shell/handlers.h"

void installHandlers() {
    // Each subsystem's handlers are installed in a block of their own below.

    // Profile menu: sign-in, settings window, logout.
    {
        Handlers::set("I0Pressed", [] { I0Pressed(); });
    }

    // Latency cell: the round trip measured again.
    {
        Handlers::set("A6Pressed", [] { A6Pressed(); });
    }

    // Trade entry: strike buttons, index buttons and expiry combos, chart mode and
    // chart inputs.
    {
        using namespace Commands;
        Handlers::set("C2Pressed", C2Pressed);
        Handlers::set("C3Pressed", C3Pressed);
        Handlers::set("C4Pressed", C4Pressed);
        Handlers::set("E2Pressed", E2Pressed);
        Handlers::set("E3Pressed", E3Pressed);
        Handlers::set("E4Pressed", E4Pressed);
        Handlers::set("B17_C17_D17Pressed", B17_C17_D17Pressed);
        Handlers::set("E7Pressed", E7Pressed);
        Handlers::set("H8Pressed", H8Pressed);
        for (Leg leg : ALL_LEGS) {
            Handlers::set(QString(indexInfo(leg).indexButton) + "Pressed", [leg] { indexButtonPressed(leg); });
            const QString row = QString::number(indexInfo(leg).inputRow);
            Handlers::set("E" + row + "Pressed", [leg] { entryLevelPressed(leg); });
            Handlers::set("Deselect_E" + row, [leg] { Deselect(leg); });
            Handlers::set("G" + row + "Pressed", [leg] { stopLevelPressed(leg, 'G'); });
            Handlers::set("I" + row + "Pressed", [leg] { stopLevelPressed(leg, 'I'); });
            Handlers::set("H" + row + "Pressed", [leg] { profitPointsPressed(leg); });
        }
    }

    // Booking plan and manual exits.
    {
        using namespace Commands;
        Handlers::set("G12Pressed", G12Pressed);
        for (Leg leg : ALL_LEGS)
            Handlers::set(QString("I%1Pressed").arg(indexInfo(leg).positionRow), [leg] { exitButtonPressed(leg); });
    }

    // Refresh and the account controls: opening balance, risk unit and risk, trading
    // mode, audio.
    {
        Handlers::set("H5Pressed", H5Pressed);
        Handlers::set("F17Pressed", F17Pressed);
        Handlers::set("H16Pressed", H16Pressed);
        Handlers::set("H17Pressed", H17Pressed);
        Handlers::set("I16Pressed", I16Pressed);
        Handlers::set("I17Pressed", I17Pressed);
    }

    // Candle analysis: time frame, scalp switch, pattern buttons.
    {
        Handlers::set("H0Pressed", H0Pressed);
        Handlers::set("E17Pressed", E17Pressed);
        for (Leg leg : ALL_LEGS)
            Handlers::set(QString(indexInfo(leg).patternButton) + "Pressed", [leg] { patternButtonPressed(leg); });
    }
}
