// The artwork registry and the writing of one image at a scale.
#include "artwork/Artwork.h"

#include <cmath>

#include "platform/ui/Bitmap.h"

namespace orvo::artwork {

// Collects named drawing functions in one process-wide registry and renders any of them to a PNG
// at a whole-number scale. Registrars fill the registry as they are constructed; writeArtwork then
// sizes a bitmap, draws in points through a scaled context and saves it.
ArtworkRegistry& ArtworkRegistry::shared() {
    // Built on the first call, so static registrars in other source files can use it whatever
    // their initialization order.
    static ArtworkRegistry registry;
    return registry;
}

bool ArtworkRegistry::add(ArtworkImage image) {
    if (image.name.empty() || find(image.name) != nullptr) return false;
    images_.push_back(std::move(image));
    return true;
}

// The pointer refers into the vector, so a later add() may invalidate it.
const ArtworkImage* ArtworkRegistry::find(const std::string& name) const {
    for (const ArtworkImage& image : images_)
        if (image.name == name) return &image;
    return nullptr;
}

ArtworkRegistrar::ArtworkRegistrar(std::string name, ui::Size size, DrawFunction draw) {
    ArtworkRegistry::shared().add(ArtworkImage{std::move(name), size, std::move(draw)});
}

std::string artworkFileName(const std::string& name, int scale) {
    if (scale == 1) return name;
    const std::string suffix = "@" + std::to_string(scale) + "x";
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return name + suffix;
    return name.substr(0, dot) + suffix + name.substr(dot);
}

bool writeArtwork(const ArtworkImage& image, const std::string& folder, int scale, std::string& error) {
    // Rounding up keeps a fractional edge: 10.5 points at 1x need 11 pixels.
    const int w = static_cast<int>(std::ceil(image.size.width * static_cast<float>(scale)));
    const int h = static_cast<int>(std::ceil(image.size.height * static_cast<float>(scale)));
    if (w <= 0 || h <= 0 || !image.draw) {
        error = image.name + ": empty image";
        return false;
    }
    ui::Bitmap bitmap(w, h);
    {
        ui::DrawContext ctx(bitmap, static_cast<float>(scale));
        image.draw(ctx, image.size);
    }
    const std::string path = folder + "/" + artworkFileName(image.name, scale);
    if (!bitmap.writePng(path)) {
        error = path + ": cannot be written";
        return false;
    }
    return true;
}

}  // namespace orvo::artwork
