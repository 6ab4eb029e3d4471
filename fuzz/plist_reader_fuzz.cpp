// Fuzzes the settings reader: any document gives a value or an error, and every value it accepts
// is written back as a document that reads again (a saved settings file must always load).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/base/PropertyList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const orvo::PlistParseResult first = orvo::readPlistXml(text);
    if (!first.value) return 0;
    const orvo::PlistParseResult again = orvo::readPlistXml(orvo::writePlistXml(*first.value));
    if (!again.value) std::abort();
    return 0;
}
