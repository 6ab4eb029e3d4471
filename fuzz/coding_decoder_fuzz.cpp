// Fuzzes the decoding of compressed Base64 program codings (patch files, links, MIDI files).
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "engine/core/AudioBank.h"
#include "engine/core/Base64Coding.h"
#include "support/TestPrograms.h"

using namespace orvo;

// Turns the input into bytes through the Base64 decompressor, traps if they exceed
// kMaxUncompressedCoding, and reads the rest as a coding into program 0 of a static bank, so each
// run starts from what earlier ones left there.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static AudioBank bank = orvotest::makeSynthLikeBank(1);
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto bytes = uncompressBytesFromBase64(text);
    if (!bytes) return 0;
    if (bytes->size() > kMaxUncompressedCoding) __builtin_trap();
    const std::string_view coding(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    bank.readProgramCoding(coding, bank.program(0));
    return 0;
}
