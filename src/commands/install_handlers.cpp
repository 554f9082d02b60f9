#include "commands/install_handlers.h"

#include "commands/handlers.h"

void installHandlers() {
    // Each subsystem's handlers are installed in a block of their own below.
}
