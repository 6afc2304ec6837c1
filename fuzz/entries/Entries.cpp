/*
 * Holds the table of fuzz entries by name and the failure handler that PLYNDRA_FUZZ_CHECK calls.
 */
#include "FuzzEntries.h"

#include <cstdio>
#include <cstdlib>

namespace plyndra::fuzz {

std::span<const Entry> entries() {
    // Static storage keeps the returned span valid after entries() returns.
    static constexpr Entry all[] = {
        {"text", textStreams}, {"ini", iniRoundTrip},   {"rtf_lexer", rtfLexer},
        {"rtf_text", rtfText}, {"rtf_merge", rtfMerge},
    };
    return all;
}

void fail(const char *what, const char *file, int line) {
    std::fprintf(stderr, "%s:%d: check failed: %s\n", file, line, what);
    std::abort();
}

} // namespace plyndra::fuzz
