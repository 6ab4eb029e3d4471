// Fuzzes the WAVE chunk walk: any bytes give a layout or a refusal without a crash, and a
// layout's audio lies inside the bytes, in whole frames, after the RIFF header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/audio/WaveChunks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto layout = orvo::readWaveLayout(bytes);
    if (!layout) return 0;
    if (layout->channels == 0 || layout->blockAlign == 0) std::abort();
    if (layout->dataOffset > size || layout->dataBytes > size - layout->dataOffset) std::abort();
    if (layout->dataBytes % layout->blockAlign != 0) std::abort();
    if (layout->dataChunkEnd < layout->dataOffset + layout->dataBytes || layout->dataChunkEnd > size) std::abort();
    if (layout->dataOffset < 20) std::abort();  // after the RIFF header and a chunk header at least
    return 0;
}
