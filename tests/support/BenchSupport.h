// Helpers of the benchmarks: a folder of their own and views made to draw again.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/ui/View.h"

namespace orvo::test {

// A fresh folder for a benchmark's settings and files and for the log (ORVO_HOME, so that nothing
// is written to the user's folders), removed at the end.
class BenchHome {
public:
    BenchHome() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/orvo-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
        if (!path_.empty()) ::setenv("ORVO_HOME", path_.c_str(), 1);
    }
    ~BenchHome() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    BenchHome(const BenchHome&) = delete;
    BenchHome& operator=(const BenchHome&) = delete;
    // Empty when no folder could be made.
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// Every view of the tree draws again: its kept pixels are marked stale.
inline void markEveryViewStale(ui::View& view) {
    view.setNeedsDisplay();
    for (const auto& sub : view.subviews()) markEveryViewStale(*sub);
}

}  // namespace orvo::test
