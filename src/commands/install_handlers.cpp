#include "commands/install_handlers.h"

#include "commands/handlers.h"
#include "commands/profile_menu.h"

void installHandlers() {
    // Each subsystem's handlers are installed in a block of their own below.

    // Profile menu: sign-in, settings window, logout.
    {
        Handlers::set("I0Pressed", [] { I0Pressed(); });
    }
}
