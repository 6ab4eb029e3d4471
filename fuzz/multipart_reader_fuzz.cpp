// Fuzzes the multipart reader: any body ends in a status without a crash, reading it in two
// chunks cut where the first byte says gives the same status, fields and file as one chunk, and
// no temporary file outlives its reader.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/net/MultipartReader.h"

namespace {

const std::string& uploadFolder() {
    static const std::string folder = [] {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/orvo-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return pattern;
    }();
    return folder;
}

struct Outcome {
    orvo::MultipartStatus status;
    std::map<std::string, std::string> form;
    std::string fileName;
    std::string fileBytes;
    bool operator==(const Outcome&) const = default;
};

Outcome read(std::string_view body, size_t cut) {
    orvo::MultipartReader reader("XyZ", uploadFolder(), 1 << 20);
    reader.feed(body.substr(0, cut));
    reader.feed(body.substr(cut));
    Outcome outcome{reader.finish(), reader.formFields(), {}, {}};
    const auto upload = reader.uploadFields();
    if (!upload.empty()) {
        outcome.fileName = upload.at("newfile");
        std::ifstream in(upload.at("tmpfilename"), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        outcome.fileBytes = bytes.str();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
    const size_t cut = body.empty() ? 0 : data[0] % (body.size() + 1);
    if (!(read(body, body.size()) == read(body, cut))) std::abort();
    if (!std::filesystem::is_empty(uploadFolder())) std::abort();
    return 0;
}
