// The artwork generator's registry: every image the screens load, drawn by code and written as
// PNG at 1x ("name.png") and 2x ("name@2x.png").
//
// Each source file under tools/artwork/ registers its images with a static ArtworkRegistrar:
//
//   static const orvo::artwork::ArtworkRegistrar kKnob("knob_base.png", {64, 64},
//       [](orvo::ui::DrawContext& ctx, orvo::ui::Size size) { ... });
//
// The draw function paints the image in points (0, 0, size.width, size.height) into a
// transparent context; the generator scales it for the 2x file. The tool (make-artwork) is run by
// the build and writes all registered images into the resources folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/DrawContext.h"
#include "platform/ui/Geometry.h"

namespace orvo::artwork {

using DrawFunction = std::function<void(ui::DrawContext& ctx, ui::Size size)>;

struct ArtworkImage {
    std::string name;  // "value_back.png"
    ui::Size size;     // points
    DrawFunction draw;
};

class ArtworkRegistry {
public:
    static ArtworkRegistry& shared();
    // Adds an image; a second one of the same name is refused (false).
    bool add(ArtworkImage image);
    const std::vector<ArtworkImage>& images() const { return images_; }
    const ArtworkImage* find(const std::string& name) const;

private:
    std::vector<ArtworkImage> images_;
};

struct ArtworkRegistrar {
    ArtworkRegistrar(std::string name, ui::Size size, DrawFunction draw);
};

// The file name at a scale: "a.png" at 2 -> "a@2x.png".
std::string artworkFileName(const std::string& name, int scale);
// Draws image at scale into folder; false with error set when it cannot be written.
bool writeArtwork(const ArtworkImage& image, const std::string& folder, int scale, std::string& error);

}  // namespace orvo::artwork
