// libFuzzer target: see ReaderCheck::tokenFile (reader_checks.h). Built and run by scripts/fuzz.
#include "fuzz_entry.h"

JOL_FUZZ_TARGET(ReaderCheck::tokenFile)
