// libFuzzer target: see ReaderCheck::settingsFile (reader_checks.h). Built and run by scripts/fuzz.
#include "fuzz_entry.h"

JOL_FUZZ_TARGET(ReaderCheck::settingsFile)
