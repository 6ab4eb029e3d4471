// Images from PNG files by name, solid bitmaps and drawn images.
#include "platform/ui/Image.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <map>
#include <set>

#include "platform/base/OrvoLog.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/DrawContext.h"

namespace orvo::ui {

namespace {

// Images larger than this (pixels per side) are refused: resources are small artwork.
constexpr int kMaxImageSide = 16384;

// Holds 1 or 2 only, because setPreferredImageScale rounds whatever it is given.
float gPreferredScale = 1.0f;
std::vector<std::string> gAddedFolders;

// The cache owns a reference to each image, so an image stays alive without other users until the
// cache is cleared. Clearing does not affect pointers already handed out.
std::map<std::string, std::shared_ptr<Image>>& namedCache() {
    static std::map<std::string, std::shared_ptr<Image>> cache;
    return cache;
}

std::set<std::string>& missingLogged() {
    static std::set<std::string> names;
    return names;
}

bool isFile(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }
// The appended "/." resolves only under a directory, so a plain file of the same name does not
// pass.
bool isDir(const std::string& path) { return ::access((path + "/.").c_str(), F_OK) == 0; }

std::string executableDir() {
    char buf[4096];
    // readlink does not terminate the string, so the path is built from the returned length. If
    // the link cannot be read, the current directory stands in.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void addWithImages(std::vector<std::string>& out, const std::string& folder) {
    out.push_back(folder);
    out.push_back(folder + "/images");
}

// Cairo reports a failed load through an error surface, not a null pointer, so the status must be
// checked and the surface destroyed on failure too. On success the caller takes over the surface.
cairo_surface_t* loadPng(const std::string& path) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(path.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        OrvoLog("Image: cannot read %s: %s", path.c_str(), cairo_status_to_string(cairo_surface_status(s)));
        cairo_surface_destroy(s);
        return nullptr;
    }
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide) {
        OrvoLog("Image: %s has an unusable size %d x %d", path.c_str(), w, h);
        cairo_surface_destroy(s);
        return nullptr;
    }
    // Drawing reads ARGB32; PNGs without alpha load as RGB24, which draws the same.
    return s;
}

}  // namespace

// Builds the half-size copy on first request and returns the same one afterwards; concurrent
// callers wait for it. The early returns leave it null for good, so callers must handle null. An
// odd last column or row is dropped: 5 x 3 pixels become 2 x 1.
const ImagePixels* ImagePixels::halved() const {
    std::call_once(halvedOnce_, [this] {
        const int w = cairo_image_surface_get_width(surface);
        const int h = cairo_image_surface_get_height(surface);
        if (w < 2 || h < 2 || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return;
        const int hw = w / 2;
        const int hh = h / 2;
        cairo_surface_t* half = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, hw, hh);
        if (cairo_surface_status(half) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(half);
            return;
        }
        // Cairo requires a flush before pixel memory is read directly, and mark_dirty after it has
        // been written.
        cairo_surface_flush(surface);
        const unsigned char* src = cairo_image_surface_get_data(surface);
        const int srcStride = cairo_image_surface_get_stride(surface);
        unsigned char* dst = cairo_image_surface_get_data(half);
        const int dstStride = cairo_image_surface_get_stride(half);
        // Premultiplied ARGB: each channel of the four pixels averages directly, with rounding.
        for (int y = 0; y < hh; ++y) {
            const uint32_t* row0 = reinterpret_cast<const uint32_t*>(src + (2 * y) * srcStride);
            const uint32_t* row1 = reinterpret_cast<const uint32_t*>(src + (2 * y + 1) * srcStride);
            uint32_t* out = reinterpret_cast<uint32_t*>(dst + y * dstStride);
            for (int x = 0; x < hw; ++x) {
                const uint32_t p[4] = {row0[2 * x], row0[2 * x + 1], row1[2 * x], row1[2 * x + 1]};
                uint32_t v = 0;
                for (int shift = 0; shift < 32; shift += 8) {
                    // Starting at 2 rounds the division by four to nearest: 10, 11, 11, 11 add up
                    // to 45 and give 11, where truncation would give 10. Four times 255 gives 1022
                    // >> 2 = 255, so no channel spills into the next.
                    uint32_t sum = 2;
                    for (uint32_t q : p) sum += (q >> shift) & 0xffu;
                    v |= (sum >> 2) << shift;
                }
                out[x] = v;
            }
        }
        cairo_surface_mark_dirty(half);
        halved_ = std::make_unique<ImagePixels>(half);
    });
    return halved_.get();
}

// The fallback to 1 keeps the divisions in size() away from zero and non-finite scales.
Image::Image(std::unique_ptr<ImagePixels> pixels, float scale, std::string path)
    : pixels_(std::move(pixels)), scale_(scale > 0.0f && std::isfinite(scale) ? scale : 1.0f), path_(std::move(path)) {}

Image::~Image() = default;

int Image::pixelWidth() const { return cairo_image_surface_get_width(pixels_->surface); }
int Image::pixelHeight() const { return cairo_image_surface_get_height(pixels_->surface); }
Size Image::size() const {
    return Size{static_cast<float>(pixelWidth()) / scale_, static_cast<float>(pixelHeight()) / scale_};
}
// Fractions are cut off, not rounded: 25 pixels at scale 2 are 12.5 points and read as 12.
int Image::width() const { return static_cast<int>(size().width); }
int Image::height() const { return static_cast<int>(size().height); }

std::shared_ptr<Image> Image::fromFile(const std::string& path, float scale) {
    cairo_surface_t* s = loadPng(path);
    if (s == nullptr) return nullptr;
    return std::make_shared<Image>(std::make_unique<ImagePixels>(s), scale, path);
}

std::shared_ptr<Image> Image::named(std::string_view name) {
    if (name.empty()) return nullptr;
    std::string key(name);
    auto& cache = namedCache();
    // The key is the name exactly as passed, so "knob" and "knob.png" get separate entries even
    // though both lead to the same file.
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    std::string base(name);
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".png") == 0) base.resize(base.size() - 4);
    // A name from outside must stay inside the image folders.
    if (base.find('/') != std::string::npos || base == "." || base == "..") return nullptr;
    std::shared_ptr<Image> image;
    // Folder order outranks resolution: a plain file in an earlier folder wins over an "@2x" file
    // in a later one. A file that exists but fails to load does not end the search; the next
    // folder is tried.
    for (const std::string& folder : imageFolders()) {
        if (gPreferredScale >= 2.0f && isFile(folder + "/" + base + "@2x.png")) {
            image = fromFile(folder + "/" + base + "@2x.png", 2.0f);
        } else if (isFile(folder + "/" + base + ".png")) {
            image = fromFile(folder + "/" + base + ".png", 1.0f);
        }
        if (image) break;
    }
    if (!image) {
        // insert reports true only for a new name, which limits the log to one line per name. The
        // miss itself is not cached, so a later call searches the folders again.
        if (missingLogged().insert(key).second) OrvoLog("Image: no image named %s", key.c_str());
        return nullptr;
    }
    cache.emplace(key, image);
    return image;
}

std::shared_ptr<Image> Image::solid(int pixelWidth, int pixelHeight, Color color) {
    // Sizes are clamped, not refused: 0 becomes 1 and 20000 becomes 16384.
    const int w = std::clamp(pixelWidth, 1, kMaxImageSide), h = std::clamp(pixelHeight, 1, kMaxImageSide);
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    cairo_t* cr = cairo_create(s);
    // SOURCE stores the colour with its alpha as given instead of blending it over what is there.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    return std::make_shared<Image>(std::make_unique<ImagePixels>(s), 1.0f, std::string());
}

std::shared_ptr<Image> Image::drawn(Size size, float scale, const std::function<void(DrawContext&)>& draw) {
    if (!(scale > 0.0f) || !std::isfinite(scale)) scale = 1.0f;
    // Rounds up so that a fractional edge still has a pixel: 10.2 points at scale 1.5 are 15.3,
    // hence 16. A non-finite result gives 1.
    auto side = [scale](float points) {
        const float px = std::ceil(points * scale);
        return std::isfinite(px) ? std::clamp(static_cast<int>(px), 1, kMaxImageSide) : 1;
    };
    Bitmap bitmap(side(size.width), side(size.height));
    {
        // The inner block ends the context's life before the bitmap's pixels are copied out below.
        DrawContext ctx(bitmap, scale);
        if (draw) draw(ctx);
    }
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, bitmap.width(), bitmap.height());
    cairo_surface_flush(s);
    unsigned char* dst = cairo_image_surface_get_data(s);
    const int dstStride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < bitmap.height(); ++y) {
        // Rows are copied one by one because Cairo chooses its own stride; the destination
        // advances by that many bytes, the source by width elements.
        std::memcpy(dst + static_cast<size_t>(y) * static_cast<size_t>(dstStride),
                    bitmap.data() + static_cast<size_t>(y) * static_cast<size_t>(bitmap.width()),
                    static_cast<size_t>(bitmap.stride()));
    }
    cairo_surface_mark_dirty(s);
    return std::make_shared<Image>(std::make_unique<ImagePixels>(s), scale, std::string());
}

float preferredImageScale() { return gPreferredScale; }

void setPreferredImageScale(float scale) {
    // The switch lies at 1.5: 1.25 gives 1, while 1.5 and 3 both give 2. The cache is emptied only
    // on a real change, since its images may be the other variant.
    const float s = scale >= 1.5f ? 2.0f : 1.0f;
    if (s != gPreferredScale) namedCache().clear();
    gPreferredScale = s;
}

std::vector<std::string> imageFolders() {
    std::vector<std::string> out = gAddedFolders;
    // An empty variable counts as unset; otherwise "/images" at the file system root would be
    // searched.
    if (const char* env = std::getenv("ORVO_RESOURCES"); env != nullptr && *env != '\0') addWithImages(out, env);
    const std::string dir = executableDir();
    std::string up = dir;
    // Starts in the executable's own folder and appends "/.." per level, up to four. The nearest
    // "resources" folder ends the climb, so one further up is not added.
    for (int level = 0; level <= 4; ++level, up += "/..") {
        if (isDir(up + "/resources")) {
            addWithImages(out, up + "/resources");
            break;
        }
    }
    addWithImages(out, dir + "/../share/orvosynth");
    return out;
}

void addImageFolder(const std::string& folder) {
    // The newest folder goes first and can shadow files in all others. Names already cached may
    // now resolve differently, hence the clearing; forgetting the logged misses lets a name that
    // is still absent be reported again.
    gAddedFolders.insert(gAddedFolders.begin(), folder);
    namedCache().clear();
    missingLogged().clear();
}

void clearImageFolders() {
    gAddedFolders.clear();
    namedCache().clear();
    missingLogged().clear();
}

}  // namespace orvo::ui
