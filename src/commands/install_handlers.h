#pragma once
// Installs the grid's handlers (start-up calls it once the cells exist).
void installHandlers();
