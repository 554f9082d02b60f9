// libFuzzer target: see ReaderCheck::wireFrame (reader_checks.h). Built and run by scripts/fuzz.
#include "fuzz_entry.h"

JOL_FUZZ_TARGET(ReaderCheck::wireFrame)
