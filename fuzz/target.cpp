// One libFuzzer target: PLYNDRA_FUZZ_ENTRY names the entry function it runs.
#include "entries/FuzzEntries.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    plyndra::fuzz::PLYNDRA_FUZZ_ENTRY(data, size);
    return 0;
}
