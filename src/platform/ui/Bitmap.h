// A pixel buffer in premultiplied ARGB32 (native endian), the target of rendering and snapshots.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ui/Color.h"

namespace orvo::ui {

class Bitmap {
public:
    Bitmap() = default;
    // width x height pixels, cleared to transparent black; sizes below 0 count as 0.
    Bitmap(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    int stride() const { return width_ * 4; }  // bytes per row
    bool isEmpty() const { return width_ == 0 || height_ == 0; }

    uint32_t* data() { return pixels_.data(); }
    const uint32_t* data() const { return pixels_.data(); }

    // The pixel at (x, y), not premultiplied; transparent black outside the bitmap.
    Rgba8 pixel(int x, int y) const;
    void fill(Color color);

    // Writes a PNG file; false (with a log line) when it cannot be written.
    bool writePng(const std::string& path) const;

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

}  // namespace orvo::ui
