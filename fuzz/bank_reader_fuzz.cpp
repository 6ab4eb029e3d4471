// Fuzzes the bank text reader with whole bank files, as a user bank or a factory top-up.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/AudioBank.h"
#include "support/TestPrograms.h"

using namespace orvo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AudioBank bank = orvotest::makeSynthLikeBank(8);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const int32_t start = size > 0 ? data[0] % 10 : 0;  // includes starts past the bank's end
    const int32_t n = bank.loadText(text, start);
    if (n < 0 || n > bank.getNumPrograms()) __builtin_trap();
    return 0;
}
