#pragma once
// The libFuzzer entry point of one target: the input, copied to its exact size so that
// the sanitizer sees any read past it, goes through the target's check; a disagreement
// is printed and ends the run like a crash, which libFuzzer saves as an input to replay.
#include "reader_checks.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#define JOL_FUZZ_TARGET(check)                                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {                    \
        const QByteArray input(reinterpret_cast<const char *>(data), static_cast<int>(size));     \
        const std::string why = check(input);                                                     \
        if (!why.empty()) {                                                                       \
            std::fprintf(stderr, "%s: %s\n", #check, why.c_str());                                \
            std::abort();                                                                         \
        }                                                                                         \
        return 0;                                                                                 \
    }
