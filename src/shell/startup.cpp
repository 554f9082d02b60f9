#include "shell/startup.h"

int run_jolvane() { return 0; }
