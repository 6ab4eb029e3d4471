// Images: PNG files from the resources by name (with "@2x" variants), solid bitmaps, drawn images.
//
// Image::named looks a name up in the image folders (see imageFolders) and keeps what it loaded
// for the life of the process. At a preferred image scale of 2, "name@2x.png" is taken when it
// exists; its size in points is then half its size in pixels. Images are immutable once made.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Geometry.h"

namespace orvo::ui {

class DrawContext;
struct ImagePixels;

class Image {
public:
    // A PNG of the resources by name ("knob_base.png" or "knob_base"), cached; null when no
    // folder holds it or it is not a readable PNG (logged once per name).
    static std::shared_ptr<Image> named(std::string_view name);
    // A PNG file read anew (not cached); scale 2 means its pixels are half-point sized. Null on
    // failure.
    static std::shared_ptr<Image> fromFile(const std::string& path, float scale = 1.0f);
    // A bitmap of pixelWidth x pixelHeight filled with one colour (scale 1: a pixel is a point).
    static std::shared_ptr<Image> solid(int pixelWidth, int pixelHeight, Color color);
    // An image of size points at the given scale, drawn by draw into a transparent context.
    static std::shared_ptr<Image> drawn(Size size, float scale, const std::function<void(DrawContext&)>& draw);

    ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    // Size in points (pixels / scale).
    Size size() const;
    // Whole points, as the screens' code reads them.
    int width() const;
    int height() const;
    float scale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;
    // The file the image came from; empty for made images.
    const std::string& path() const { return path_; }

    // Internal: the pixel store the drawing context reads.
    const ImagePixels& pixels() const { return *pixels_; }

    explicit Image(std::unique_ptr<ImagePixels> pixels, float scale, std::string path);

private:
    std::unique_ptr<ImagePixels> pixels_;
    float scale_ = 1.0f;
    std::string path_;
};

using ImagePtr = std::shared_ptr<Image>;

// The scale Image::named prefers (1 or 2); the application sets it from the window's scale
// (2 from a device scale of 1.5 on). Changing it empties the cache of named images. Main thread.
float preferredImageScale();
void setPreferredImageScale(float scale);

// The folders Image::named searches, in order: those added by addImageFolder (tests), then
// $ORVO_RESOURCES and its "images" folder, then the "resources" folder next to the executable
// or up to four folders above it (a build tree) and its "images" folder, then the installed
// share folder.
std::vector<std::string> imageFolders();
// Puts a folder in front of the search (tests); clearImageFolders removes the added ones.
// Both empty the cache of named images.
void addImageFolder(const std::string& folder);
void clearImageFolders();

}  // namespace orvo::ui
