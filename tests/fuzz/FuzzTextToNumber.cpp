// libFuzzer target: the text-to-number conversion of the windows (Conversions::TextToDouble and
// TextToLong) against the documented grammar, the C library's reading of the same digits, and
// rounding halves to even.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include "fuzz/FuzzChecks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string failure =
        FuzzChecks::CheckTextToNumber(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!failure.empty()) {
        std::fprintf(stderr, "property broken: %s\n", failure.c_str());
        __builtin_trap();
    }
    return 0;
}
