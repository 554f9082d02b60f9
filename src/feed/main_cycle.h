#pragma once
// The main cycle, run by the timer "QEL_MAIN".
void QEL_MAIN();
