#include "shell/startup.h"

int main() { return run_jolvane(); }
