// The drawing context over Cairo, with offscreen-mask shadows and Pango text.
#include "platform/ui/DrawContext.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

#include "platform/ui/Bitmap.h"
#include "platform/ui/CairoSupport.h"
#include "platform/ui/Image.h"

namespace orvo::ui {

namespace {

// Draws shapes, images and text into a Bitmap's own memory through Cairo, in points that the
// constructor maps to pixels. Path calls build up one current path in the Cairo context, and the
// fill, stroke and clip calls consume it. Cairo keeps the matrix, clip and line settings, while
// colours, alpha and the shadow live in a Style beside it, so save and restore must move both
// together. When a shadow is set, the shape is first drawn into an A8 mask, blurred, and laid down
// offset in the shadow colour before the shape itself.
thread_local DrawContext* tCurrent = nullptr;

// The part of the graphics state that Cairo does not hold for us. Shadow offset and blur are in
// points here and become pixels only in paintShadow.
struct Style {
    Color fill = Color::black();
    Color stroke = Color::black();
    float alpha = 1.0f;
    bool shadow = false;
    Size shadowOffset{};
    float shadowBlur = 0.0f;
    Color shadowColor{};
};

// Device-space box of a user-space box under cr's matrix.
struct Box {
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // Written with negated comparisons so that a box with a NaN edge counts as empty too, as does
    // the reversed box that intersect returns for boxes that do not meet.
    bool empty() const { return !(x1 > x0) || !(y1 > y0); }
};

// Maps all four corners, because under a rotation two opposite ones would not bound the result: a
// 10 x 10 square turned by 45 degrees needs a box about 14.1 wide. The huge starting values let
// the first corner set all four sides.
Box deviceBox(cairo_t* cr, double ux0, double uy0, double ux1, double uy1) {
    double xs[4] = {ux0, ux1, ux0, ux1}, ys[4] = {uy0, uy0, uy1, uy1};
    Box b{1e300, 1e300, -1e300, -1e300};
    for (int i = 0; i < 4; ++i) {
        cairo_user_to_device(cr, &xs[i], &ys[i]);
        b.x0 = std::min(b.x0, xs[i]), b.y0 = std::min(b.y0, ys[i]);
        b.x1 = std::max(b.x1, xs[i]), b.y1 = std::max(b.y1, ys[i]);
    }
    return b;
}

Box intersect(const Box& a, const Box& b) {
    return Box{std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The average of a box window of 2r + 1 pixels from its sum: sum / window rounded, as a
// multiplication by 2^24 / window (rounded) in 32 bits.
struct BoxAverage32 {
    using Sum = uint32_t;
    explicit BoxAverage32(int r) {
        const uint32_t window = static_cast<uint32_t>(2 * r + 1);
        // For r = 8 the window is 17 and mul is 986895. A full window sums to 17 * 255 = 4335, and
        // the multiplication with its rounding half gives back 255 without leaving 32 bits.
        mul = ((1u << 24) + window / 2) / window;
    }
    unsigned char operator()(Sum sum) const { return static_cast<unsigned char>((sum * mul + (1u << 23)) >> 24); }
    uint32_t mul = 0;
};

// The same result in 16 bits for windows of at most kMaxWindow pixels (every sum checked): the
// high half of (sum + window / 2) x ceil(2^16 / window), which vectorizes to one multiplication
// per eight pixels. The shadows of the screens (blur 3 or 4 points at scale 2) blur this way.
struct BoxAverage16 {
    using Sum = uint16_t;
    // The largest sum is 15 * 255 = 3825, which fits the 16-bit running sums with room for the
    // added half. Raising this limit needs the rounding checked again for the new windows.
    static constexpr int kMaxWindow = 15;
    explicit BoxAverage16(int r) {
        const uint32_t window = static_cast<uint32_t>(2 * r + 1);
        // Rounded up, so that exact multiples do not fall just below their quotient. For r = 1 the
        // window is 3, mul is 21846 and half is 1; a sum of 765 gives 766 * 21846 >> 16 = 255.
        mul = static_cast<uint16_t>(((1u << 16) + window - 1) / window);
        half = static_cast<uint16_t>(window / 2);
    }
    unsigned char operator()(Sum sum) const {
        return static_cast<unsigned char>((static_cast<uint32_t>(static_cast<uint16_t>(sum + half)) * mul) >> 16);
    }
    uint16_t mul = 0;
    uint16_t half = 0;
};

// One running-sum box blur pass of radius r along the rows of an A8 surface. Rows are taken
// kLanes at a time into a transposed tile, so that the running sums of the rows step together
// and the loop vectorizes (whatever the build's cost model: the loop mixes bytes and wider sums,
// which the cheapest model declines); the result is that of a walk along each row.
constexpr int kLanes = 16;

template <class Average>
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic"))) void boxBlurRows(
    unsigned char* data, int w, int h, int stride, int r, const Average& average, std::vector<unsigned char>& tile) {
    using Sum = typename Average::Sum;
    // Pixel column x sits at tile column x + r. The zero columns on both sides stand for
    // transparent pixels beyond the edges, so the sliding loop needs no edge tests.
    const size_t padded = static_cast<size_t>(w + 2 * r + 1);
    // The input tile (r zero columns, the w columns, r + 1 zero columns), then the output tile.
    tile.assign((padded + static_cast<size_t>(w)) * kLanes, 0);
    unsigned char* in = tile.data();
    unsigned char* out = tile.data() + padded * kLanes;
    for (int l0 = 0; l0 < h; l0 += kLanes) {
        const int lanes = std::min(kLanes, h - l0);
        for (int k = 0; k < lanes; ++k) {
            const unsigned char* p = data + static_cast<ptrdiff_t>(l0 + k) * stride;
            // Transposes while copying: the kLanes bytes of one pixel column lie side by side,
            // ready to be added to the sums together. In a last group of fewer than kLanes rows
            // the unused lanes keep old bytes, which are summed but never copied back.
            for (int x = 0; x < w; ++x) in[static_cast<size_t>(x + r) * kLanes + static_cast<size_t>(k)] = p[x];
        }
        Sum sums[kLanes] = {};
        // Starts the window centred on pixel 0: its left half lies in the zero columns, so only
        // pixels 0 to r are added.
        for (int i = 0; i <= r; ++i)
            for (int k = 0; k < kLanes; ++k)
                sums[k] = static_cast<Sum>(sums[k] + in[static_cast<size_t>(i + r) * kLanes + static_cast<size_t>(k)]);
        for (int x = 0; x < w; ++x) {
            unsigned char* __restrict__ o = out + static_cast<size_t>(x) * kLanes;
            const unsigned char* __restrict__ add = in + static_cast<size_t>(x + 2 * r + 1) * kLanes;
            const unsigned char* __restrict__ sub = in + static_cast<size_t>(x) * kLanes;
            for (int k = 0; k < kLanes; ++k) {
                o[k] = average(sums[k]);
                // Moves the window one pixel on, from x - r .. x + r to x - r + 1 .. x + r + 1.
                // With r = 2 at x = 5, pixel 8 comes in and pixel 3 goes out. The input tile stays
                // untouched, so the value taken off is the one that was added.
                sums[k] = static_cast<Sum>(sums[k] + add[k] - sub[k]);
            }
        }
        for (int k = 0; k < lanes; ++k) {
            unsigned char* p = data + static_cast<ptrdiff_t>(l0 + k) * stride;
            for (int x = 0; x < w; ++x) p[x] = out[static_cast<size_t>(x) * kLanes + static_cast<size_t>(k)];
        }
    }
}

// The same along the columns, walking the rows in memory order with one running sum per column
// (a walk down each column would miss the cache on every pixel). Same result as a column walk.
template <class Average>
__attribute__((optimize("tree-vectorize", "vect-cost-model=dynamic"))) void boxBlurColumns(
    unsigned char* data, int w, int h, int stride, int r, const Average& average, std::vector<unsigned char>& copy) {
    using Sum = typename Average::Sum;
    // The pass writes its results over the surface, yet a row must be subtracted with its original
    // value long after it was overwritten. That is why the sums are fed from a copy.
    const size_t n = static_cast<size_t>(w);
    // The rows of the surface, then one row of zeros for the rows beyond either edge.
    copy.assign(n * static_cast<size_t>(h + 1), 0);
    for (int y = 0; y < h; ++y)
        std::copy(data + static_cast<ptrdiff_t>(y) * stride, data + static_cast<ptrdiff_t>(y) * stride + w,
                  copy.data() + static_cast<size_t>(y) * n);
    const unsigned char* zeros = copy.data() + static_cast<size_t>(h) * n;
    const auto row = [&](int y) { return y >= 0 && y < h ? copy.data() + static_cast<size_t>(y) * n : zeros; };
    std::vector<Sum> sums(n, 0);
    // Sums rows 0 to r for the window centred on row 0. A surface with fewer than r + 1 rows stops
    // at its last one, the rest being zero.
    for (int y = 0; y <= r && y < h; ++y) {
        Sum* __restrict__ s = sums.data();
        const unsigned char* __restrict__ src = row(y);
        for (size_t x = 0; x < n; ++x) s[x] = static_cast<Sum>(s[x] + src[x]);
    }
    for (int y = 0; y < h; ++y) {
        Sum* __restrict__ s = sums.data();
        unsigned char* __restrict__ dst = data + static_cast<ptrdiff_t>(y) * stride;
        const unsigned char* __restrict__ add = row(y + r + 1);
        // The row leaving the window. For y below r it lies above the surface and row() answers
        // the zeros, so nothing is taken off that was never added.
        const unsigned char* __restrict__ sub = row(y - r);
        for (size_t x = 0; x < n; ++x) {
            dst[x] = average(s[x]);
            s[x] = static_cast<Sum>(s[x] + add[x] - sub[x]);
        }
    }
}

template <class Average>
void boxBlur3(unsigned char* data, int w, int h, int stride, int r) {
    const Average average(r);
    // One buffer serves all six passes; each pass resizes and clears it with assign, which reuses
    // the memory once it is large enough.
    std::vector<unsigned char> buffer;
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurRows(data, w, h, stride, r, average, buffer);
        boxBlurColumns(data, w, h, stride, r, average, buffer);
    }
}

// Three box passes approximate a Gaussian of the given sigma (pixels).
void blurA8(cairo_surface_t* mask, double sigma) {
    // A blur this small would hardly show, so the mask keeps its sharp edge. The negated test also
    // stops a NaN sigma.
    if (!(sigma > 0.25)) return;
    // Three passes of radius r have a variance of r * r + r, and this solves that for sigma
    // squared. Sigma 3 (blur 6 pixels) gives 2.54, so r = 3 and a window of 7; sigma 4 gives r = 4
    // and a window of 9. Both take the 16-bit path.
    const int r = std::max(1, static_cast<int>(std::lround(std::sqrt(sigma * sigma + 0.25) - 0.5)));
    // The pixels are changed behind Cairo's back: the flush finishes its pending drawing before
    // they are read, and the mark_dirty at the end tells it to drop what it may have cached of
    // them.
    cairo_surface_flush(mask);
    unsigned char* data = cairo_image_surface_get_data(mask);
    const int w = cairo_image_surface_get_width(mask), h = cairo_image_surface_get_height(mask);
    const int stride = cairo_image_surface_get_stride(mask);
    if (2 * r + 1 <= BoxAverage16::kMaxWindow) {
        boxBlur3<BoxAverage16>(data, w, h, stride, r);
    } else {
        boxBlur3<BoxAverage32>(data, w, h, stride, r);
    }
    cairo_surface_mark_dirty(mask);
}

// Components outside 0..1 (or not numbers at all) are limited before Cairo sees them.
double unit(float v) { return std::isfinite(v) ? std::clamp(static_cast<double>(v), 0.0, 1.0) : 0.0; }

void setSource(cairo_t* cr, Color c, float alpha) {
    cairo_set_source_rgba(cr, unit(c.r), unit(c.g), unit(c.b), unit(c.a) * unit(alpha));
}

bool finite(float v) { return std::isfinite(v); }
bool finiteRect(const Rect& r) { return finite(r.x()) && finite(r.y()) && finite(r.width()) && finite(r.height()); }

}  // namespace

// Owns the Cairo and Pango objects of one DrawContext. The surface borrows the Bitmap's pixels, so
// the Bitmap must outlive the context and must not reallocate meanwhile.
struct DrawContextState {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    PangoLayout* layout = nullptr;
    Style style;
    std::vector<Style> stack;

    ~DrawContextState() {
        if (layout != nullptr) g_object_unref(layout);
        if (cr != nullptr) cairo_destroy(cr);
        if (surface != nullptr) {
            // The flush makes sure that all drawing has reached the Bitmap's memory before the
            // surface lets go of it.
            cairo_surface_flush(surface);
            cairo_surface_destroy(surface);
        }
    }

    PangoLayout* textLayout() {
        if (layout == nullptr) {
            layout = pango_cairo_create_layout(cr);
            pango_cairo_context_set_font_options(pango_layout_get_context(layout), textFontOptions());
            pango_context_set_round_glyph_positions(pango_layout_get_context(layout), FALSE);
        }
        // Needed on each use, not only the first, because the matrix of cr may have changed since
        // the layout was last used.
        pango_cairo_update_layout(cr, layout);
        return layout;
    }

    // Paints the shadow of a shape whose device extents are box: drawMask draws the shape
    // opaque into the mask context, which has the same user space as cr.
    void paintShadow(const Box& shapeBox, float scale, const std::function<void(cairo_t*)>& drawMask) {
        // Blur and offset are scaled by the context's base scale alone, not by the current matrix,
        // so rotating or scaling a shape leaves the direction and softness of its shadow as they
        // were.
        const double blurPx = std::max(0.0f, style.shadowBlur) * scale;
        const double sigma = blurPx * 0.5;
        // The margin the blur may spread into. For blur 3 at scale 2, sigma is 3 and pad is 10,
        // while three passes of radius 3 reach 9 pixels.
        const double pad = std::ceil(3.0 * sigma) + 1.0;
        const double offX = style.shadowOffset.width * scale, offY = style.shadowOffset.height * scale;
        double cx0, cy0, cx1, cy1;
        cairo_clip_extents(cr, &cx0, &cy0, &cx1, &cy1);
        Box clip = deviceBox(cr, cx0, cy0, cx1, cy1);
        // The mask is later moved by the offset, so the visible area is moved back by it here, and
        // grown by pad because pixels just outside the clip still blur into it. This keeps the
        // mask of a large shape down to the part that can show.
        clip = Box{clip.x0 - offX - pad, clip.y0 - offY - pad, clip.x1 - offX + pad, clip.y1 - offY + pad};
        Box box = intersect(Box{shapeBox.x0 - pad, shapeBox.y0 - pad, shapeBox.x1 + pad, shapeBox.y1 + pad}, clip);
        if (box.empty()) return;
        // The mask starts on a whole pixel, so shapes fall on its pixel grid just as they do on
        // the target, and an image drawn pixel for pixel stays so in the mask.
        const double x0 = std::floor(box.x0), y0 = std::floor(box.y0);
        const int w = static_cast<int>(std::ceil(box.x1) - x0), h = static_cast<int>(std::ceil(box.y1) - y0);
        // A shadow larger than any screen is a mistake of the caller: drop it rather than allocate.
        if (w <= 0 || h <= 0 || w > 16384 || h > 16384) return;
        cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
        cairo_t* m = cairo_create(mask);
        // Moves the mask's corner to the origin before the matrix of cr is applied; the other
        // order would shift by transformed units.
        cairo_translate(m, -x0, -y0);
        cairo_matrix_t mat;
        cairo_get_matrix(cr, &mat);
        cairo_transform(m, &mat);
        // Line settings are copied because drawMask may stroke, and a new context starts with
        // Cairo's defaults.
        cairo_set_line_width(m, cairo_get_line_width(cr));
        cairo_set_line_cap(m, cairo_get_line_cap(cr));
        cairo_set_line_join(m, cairo_get_line_join(cr));
        cairo_set_source_rgba(m, 0, 0, 0, 1);
        drawMask(m);
        cairo_destroy(m);
        blurA8(mask, sigma);

        cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
        cairo_matrix_t toMask;
        // A pattern matrix maps from the target to the pattern, hence the minus signs: target
        // pixel (x0 + offX, y0 + offY) reads mask pixel (0, 0).
        cairo_matrix_init_translate(&toMask, -(x0 + offX), -(y0 + offY));
        cairo_pattern_set_matrix(pattern, &toMask);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_save(cr);
        // The mask is already in pixels, so the current matrix must not be applied a second time.
        // The clip is kept and still limits the shadow.
        cairo_identity_matrix(cr);
        setSource(cr, style.shadowColor, style.alpha);
        cairo_mask(cr, pattern);
        cairo_restore(cr);
        cairo_pattern_destroy(pattern);
        cairo_surface_destroy(mask);
    }

    // Fills and/or strokes the current path (consumed), with the shadow when set.
    void drawCurrentPath(bool fill, bool stroke, bool evenOdd, float scale) {
        cairo_set_fill_rule(cr, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        if (style.shadow) {
            double x0, y0, x1, y1;
            if (stroke) {
                // The stroke's extents reach half a line width or more beyond the fill's, so they
                // also serve when both are drawn.
                cairo_stroke_extents(cr, &x0, &y0, &x1, &y1);
            } else {
                cairo_fill_extents(cr, &x0, &y0, &x1, &y1);
            }
            // The copy is taken in user space, which the mask context shares, so appending it
            // there traces the same shape. The path in cr stays in place for the drawing that
            // follows.
            cairo_path_t* path = cairo_copy_path(cr);
            paintShadow(deviceBox(cr, x0, y0, x1, y1), scale, [&](cairo_t* m) {
                cairo_append_path(m, path);
                cairo_set_fill_rule(m, evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
                if (fill) cairo_fill_preserve(m);
                if (stroke) cairo_stroke_preserve(m);
                cairo_new_path(m);
            });
            cairo_path_destroy(path);
        }
        if (fill) {
            setSource(cr, style.fill, style.alpha);
            // The preserving calls leave the path for the stroke, which goes on top of the fill;
            // the path is dropped once at the end.
            cairo_fill_preserve(cr);
        }
        if (stroke) {
            setSource(cr, style.stroke, style.alpha);
            cairo_stroke_preserve(cr);
        }
        cairo_new_path(cr);
    }
};

DrawContext::DrawContext(Bitmap& target, float scale, Point pixelOffset) : state_(std::make_unique<DrawContextState>()) {
    scale_ = scale > 0.0f && std::isfinite(scale) ? scale : 1.0f;
    state_->surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(target.data()), CAIRO_FORMAT_ARGB32,
                                                          target.width(), target.height(), target.stride());
    state_->cr = cairo_create(state_->surface);
    // Translating before scaling keeps pixelOffset in pixels: with offset (-100, 0) and scale 2,
    // the point (60, 10) lands on pixel (20, 20).
    cairo_translate(state_->cr, pixelOffset.x, pixelOffset.y);
    cairo_scale(state_->cr, scale_, scale_);
    cairo_set_line_width(state_->cr, 1.0);
    cairo_set_line_cap(state_->cr, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(state_->cr, CAIRO_LINE_JOIN_MITER);
}

DrawContext::~DrawContext() = default;

DrawContext* DrawContext::current() { return tCurrent; }

void* DrawContext::cairoContext() const { return state_->cr; }

void DrawContext::save() {
    // The current path is not part of what Cairo saves, so a path begun before save() is still
    // there after restore().
    cairo_save(state_->cr);
    state_->stack.push_back(state_->style);
}

void DrawContext::restore() {
    // An unbalanced restore is ignored rather than handed to Cairo (which would fail for good).
    if (state_->stack.empty()) return;
    cairo_restore(state_->cr);
    state_->style = state_->stack.back();
    state_->stack.pop_back();
}

void DrawContext::translate(float dx, float dy) {
    if (finite(dx) && finite(dy)) cairo_translate(state_->cr, dx, dy);
}
void DrawContext::scaleBy(float sx, float sy) {
    // A zero factor would make the matrix impossible to invert, which puts a Cairo context into an
    // error state it never leaves. Such calls are ignored, and so are infinities and NaN.
    if (finite(sx) && finite(sy) && sx != 0.0f && sy != 0.0f) cairo_scale(state_->cr, sx, sy);
}
void DrawContext::rotate(float angle) {
    if (finite(angle)) cairo_rotate(state_->cr, angle);
}
void DrawContext::concat(const AffineTransform& t) {
    // A zero determinant means the transform flattens the plane to a line or a point; as with a
    // zero scale, Cairo would refuse it for good.
    const float det = t.a * t.d - t.b * t.c;
    if (!(std::fabs(det) > 0.0f) || !std::isfinite(det) || !finite(t.tx) || !finite(t.ty)) return;
    cairo_matrix_t m;
    cairo_matrix_init(&m, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(state_->cr, &m);
}

void DrawContext::setFillColor(Color color) { state_->style.fill = color; }
void DrawContext::setStrokeColor(Color color) { state_->style.stroke = color; }
void DrawContext::setLineWidth(float width) {
    if (finite(width) && width >= 0.0f) cairo_set_line_width(state_->cr, width);
}
void DrawContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(state_->cr, cap == LineCap::Round    ? CAIRO_LINE_CAP_ROUND
                                   : cap == LineCap::Square ? CAIRO_LINE_CAP_SQUARE
                                                            : CAIRO_LINE_CAP_BUTT);
}
void DrawContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(state_->cr, join == LineJoin::Round   ? CAIRO_LINE_JOIN_ROUND
                                    : join == LineJoin::Bevel ? CAIRO_LINE_JOIN_BEVEL
                                                              : CAIRO_LINE_JOIN_MITER);
}
void DrawContext::setAlpha(float alpha) { state_->style.alpha = std::clamp(finite(alpha) ? alpha : 1.0f, 0.0f, 1.0f); }

float DrawContext::alpha() const { return state_->style.alpha; }

void DrawContext::setShadow(Size offset, float blur, Color color) {
    Style& s = state_->style;
    // Offsets or a blur that are not finite turn the shadow off. The colour is not checked here,
    // since setSource limits it when painting.
    s.shadow = finite(offset.width) && finite(offset.height) && finite(blur);
    s.shadowOffset = offset;
    s.shadowBlur = std::clamp(blur, 0.0f, 100.0f);  // points; more is no shadow anyone wants
    s.shadowColor = color;
}
void DrawContext::clearShadow() { state_->style.shadow = false; }

void DrawContext::fillRect(const Rect& r) {
    if (!finiteRect(r)) return;
    cairo_new_path(state_->cr);
    cairo_rectangle(state_->cr, r.x(), r.y(), r.width(), r.height());
    state_->drawCurrentPath(true, false, false, scale_);
}
void DrawContext::strokeRect(const Rect& r) {
    if (!finiteRect(r)) return;
    cairo_t* cr = state_->cr;
    const double lw = cairo_get_line_width(cr);
    if (state_->style.shadow && cairo_get_line_join(cr) == CAIRO_LINE_JOIN_MITER && r.width() > lw &&
        r.height() > lw) {
        // The outline of a rectangle with mitred corners covers four strips that do not overlap.
        // Their shadows are blurred one by one: a blur of the outline's bounding box would also
        // blur the whole empty inside (most of the work for a large panel).
        const double h = lw / 2.0;
        const double x0 = r.minX(), y0 = r.minY(), x1 = r.maxX(), y1 = r.maxY();
        // A 10 x 6 rectangle at the origin with line width 2 gives a top strip from (-1, -1) to
        // (11, 1), a bottom one from (-1, 5) to (11, 7), and sides that fill only y 1 to 5. The
        // corners belong to the top and bottom strips alone, and a size above the line width keeps
        // opposite strips apart.
        const double strips[4][4] = {{x0 - h, y0 - h, x1 + h, y0 + h},
                                     {x0 - h, y1 - h, x1 + h, y1 + h},
                                     {x0 - h, y0 + h, x0 + h, y1 - h},
                                     {x1 - h, y0 + h, x1 + h, y1 - h}};
        for (const auto& st : strips) {
            state_->paintShadow(deviceBox(cr, st[0], st[1], st[2], st[3]), scale_, [&st](cairo_t* m) {
                cairo_rectangle(m, st[0], st[1], st[2] - st[0], st[3] - st[1]);
                cairo_fill(m);
            });
        }
        // The shadow is already painted, so it is switched off while the outline is drawn, then
        // set again for later calls.
        state_->style.shadow = false;
        cairo_new_path(cr);
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        state_->drawCurrentPath(false, true, false, scale_);
        state_->style.shadow = true;
        return;
    }
    cairo_new_path(cr);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    state_->drawCurrentPath(false, true, false, scale_);
}
void DrawContext::clearRect(const Rect& r) {
    // The CLEAR operator makes pixels transparent whatever was there, including what was drawn
    // before this context's user began, so it is not applied while compositing_ is set.
    if (compositing_ || !finiteRect(r)) return;
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    cairo_new_path(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    cairo_fill(cr);
    cairo_restore(cr);
}
void DrawContext::fillEllipse(const Rect& r) {
    beginPath();
    addEllipse(r);
    fillPath();
}
void DrawContext::strokeEllipse(const Rect& r) {
    beginPath();
    addEllipse(r);
    strokePath();
}
void DrawContext::strokeLine(Point from, Point to) {
    beginPath();
    moveTo(from);
    lineTo(to);
    strokePath();
}

void DrawContext::beginPath() { cairo_new_path(state_->cr); }
void DrawContext::moveTo(Point p) {
    // One bad number would put the whole context into a lasting error, so such a point is left out
    // and the path goes on from the one before.
    if (finite(p.x) && finite(p.y)) cairo_move_to(state_->cr, p.x, p.y);
}
void DrawContext::lineTo(Point p) {
    if (finite(p.x) && finite(p.y)) cairo_line_to(state_->cr, p.x, p.y);
}
void DrawContext::curveTo(Point c1, Point c2, Point end) {
    if (finite(c1.x) && finite(c1.y) && finite(c2.x) && finite(c2.y) && finite(end.x) && finite(end.y)) {
        cairo_curve_to(state_->cr, c1.x, c1.y, c2.x, c2.y, end.x, end.y);
    }
}
void DrawContext::addArc(Point center, float radius, float startAngle, float endAngle, bool clockwise) {
    if (!finite(center.x) || !finite(center.y) || !finite(radius) || !finite(startAngle) || !finite(endAngle)) return;
    if (radius < 0.0f) return;
    // Cairo's angles grow clockwise in a y-down space, like ours.
    if (clockwise) {
        // From 0 to a quarter turn this covers the lower right quarter, while the negative arc
        // covers the other three. Either way Cairo first joins an existing current point to the
        // start of the arc with a line.
        cairo_arc(state_->cr, center.x, center.y, radius, startAngle, endAngle);
    } else {
        cairo_arc_negative(state_->cr, center.x, center.y, radius, startAngle, endAngle);
    }
}
void DrawContext::addRect(const Rect& r) {
    if (finiteRect(r)) cairo_rectangle(state_->cr, r.x(), r.y(), r.width(), r.height());
}
void DrawContext::addEllipse(const Rect& r) {
    if (!finiteRect(r) || r.isEmpty()) return;
    cairo_t* cr = state_->cr;
    cairo_save(cr);
    cairo_translate(cr, r.midX(), r.midY());
    cairo_scale(cr, r.width() * 0.5, r.height() * 0.5);
    // Without a new subpath Cairo would draw a line from the current point to the ellipse.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0.0, 0.0, 1.0, 0.0, 2.0 * M_PI);
    cairo_close_path(cr);
    // The path keeps its shape when the matrix is put back, and since the stroke happens after
    // this, the line is equally thick all around.
    cairo_restore(cr);
}
void DrawContext::closePath() {
    if (cairo_has_current_point(state_->cr)) cairo_close_path(state_->cr);
}
void DrawContext::fillPath() { state_->drawCurrentPath(true, false, false, scale_); }
void DrawContext::strokePath() { state_->drawCurrentPath(false, true, false, scale_); }
void DrawContext::drawPath(PathDrawing mode) {
    switch (mode) {
        case PathDrawing::Fill: state_->drawCurrentPath(true, false, false, scale_); break;
        // With one rectangle inside another, both drawn the same way round, even-odd leaves the
        // inner one as a hole where the winding rule fills it.
        case PathDrawing::EvenOddFill: state_->drawCurrentPath(true, false, true, scale_); break;
        case PathDrawing::Stroke: state_->drawCurrentPath(false, true, false, scale_); break;
        case PathDrawing::FillStroke: state_->drawCurrentPath(true, true, false, scale_); break;
    }
}

void DrawContext::clipToRect(const Rect& r) {
    cairo_t* cr = state_->cr;
    cairo_new_path(cr);
    if (finiteRect(r) && !r.isEmpty()) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
    } else {
        // An empty or unusable rectangle shuts out all drawing, rather than leaving the clip as it
        // was. A clip can only shrink; restore() is what widens it again.
        cairo_rectangle(cr, 0, 0, 0, 0);
    }
    cairo_clip(cr);
}
void DrawContext::clipToPath() { cairo_clip(state_->cr); }
Rect DrawContext::clipBounds() const {
    double x0, y0, x1, y1;
    cairo_clip_extents(state_->cr, &x0, &y0, &x1, &y1);
    return Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)};
}

void DrawContext::drawImage(const Image& image, const Rect& dest) {
    drawImage(image, Rect{Point{}, image.size()}, dest);
}

void DrawContext::drawImage(const Image& image, const Rect& source, const Rect& dest) {
    if (!finiteRect(source) || !finiteRect(dest) || source.isEmpty() || dest.isEmpty()) return;
    cairo_t* cr = state_->cr;
    auto paintInto = [&](cairo_t* c, bool asMask) {
        cairo_save(c);
        cairo_new_path(c);
        cairo_rectangle(c, dest.x(), dest.y(), dest.width(), dest.height());
        cairo_clip(c);
        cairo_translate(c, dest.x(), dest.y());
        cairo_scale(c, dest.width() / source.width(), dest.height() / source.height());
        cairo_translate(c, -source.x(), -source.y());
        // Source and dest are in points, but the surface is in pixels: at image scale 2, two
        // surface pixels make one point.
        cairo_scale(c, 1.0 / image.scale(), 1.0 / image.scale());
        // Shrunk below half size, the picture is read from its halved levels until one is at
        // least half the size drawn, so bilinear filtering sees every source pixel.
        cairo_matrix_t toDevice;
        cairo_get_matrix(c, &toDevice);
        const ImagePixels* level = &image.pixels();
        while (std::fabs(toDevice.xx) < 0.5 && std::fabs(toDevice.yy) < 0.5 && toDevice.xy == 0.0 &&
               toDevice.yx == 0.0) {
            const ImagePixels* half = level->halved();
            if (half == nullptr) break;
            level = half;
            // A level has half the pixels, so each is drawn twice as large. A picture drawn at
            // 0.125 goes to 0.25 and then 0.5, where the loop stops on the second level. Rotated
            // or skewed drawing uses no levels.
            cairo_scale(c, 2.0, 2.0);
            cairo_get_matrix(c, &toDevice);
        }
        cairo_set_source_surface(c, level->surface, 0.0, 0.0);
        cairo_pattern_t* pattern = cairo_get_source(c);
        // An image shown pixel for pixel (the common case of artwork at the screen's scale) is
        // copied; a stretched one is filtered, with its edge pixels repeated outward.
        const bool pixelExact = std::fabs(toDevice.xx - 1.0) < 1e-6 && std::fabs(toDevice.yy - 1.0) < 1e-6 &&
                                toDevice.xy == 0.0 && toDevice.yx == 0.0 &&
                                std::fabs(toDevice.x0 - std::round(toDevice.x0)) < 1e-6 &&
                                std::fabs(toDevice.y0 - std::round(toDevice.y0)) < 1e-6;
        // Bilinear reads at most four pixels per point and looks the same down to half size;
        // only a stronger shrink needs the (much slower) averaging filter.
        const bool strongShrink = std::fabs(toDevice.xx) < 0.5 || std::fabs(toDevice.yy) < 0.5;
        // Repeating the edge pixels keeps a filtered border from fading into transparency; the
        // clip to dest stops them from showing outside.
        cairo_pattern_set_extend(pattern, pixelExact ? CAIRO_EXTEND_NONE : CAIRO_EXTEND_PAD);
        cairo_pattern_set_filter(pattern, pixelExact     ? CAIRO_FILTER_NEAREST
                                          : strongShrink ? CAIRO_FILTER_GOOD
                                                         : CAIRO_FILTER_BILINEAR);
        if (asMask) {
            // The style's alpha is left out of the mask because paintShadow applies it with the
            // shadow colour; using it here too would count it twice.
            cairo_paint(c);
        } else {
            cairo_paint_with_alpha(c, state_->style.alpha);
        }
        cairo_restore(c);
    };
    if (state_->style.shadow) {
        state_->paintShadow(deviceBox(cr, dest.minX(), dest.minY(), dest.maxX(), dest.maxY()), scale_,
                            [&](cairo_t* m) { paintInto(m, true); });
    }
    paintInto(cr, false);
}

void DrawContext::drawText(std::string_view utf8, Point baseline, const Font& font) {
    if (utf8.empty() || !finite(baseline.x) || !finite(baseline.y)) return;
    cairo_t* cr = state_->cr;
    PangoLayout* layout = state_->textLayout();
    prepareLayout(layout, utf8, font);
    // Pango places a layout by its top left corner, so the wanted baseline is turned into the top
    // by taking off the layout's own baseline.
    const double top = baseline.y - fromPango(pango_layout_get_baseline(layout));
    if (state_->style.shadow) {
        PangoRectangle ink{}, logical{};
        pango_layout_get_extents(layout, &ink, &logical);
        // The ink can stick out of the logical box, as with slanted letters, and the logical box
        // can be larger than the ink, so the shadow's box covers both.
        const double x0 = baseline.x + fromPango(std::min(ink.x, logical.x));
        const double y0 = top + fromPango(std::min(ink.y, logical.y));
        const double x1 = baseline.x + fromPango(std::max(ink.x + ink.width, logical.x + logical.width));
        const double y1 = top + fromPango(std::max(ink.y + ink.height, logical.y + logical.height));
        state_->paintShadow(deviceBox(cr, x0, y0, x1, y1), scale_, [&](cairo_t* m) {
            pango_cairo_update_layout(m, layout);
            cairo_move_to(m, baseline.x, top);
            pango_cairo_show_layout(m, layout);
        });
        // The layout was fitted to the mask context for the shadow and must be fitted back before
        // it is shown in cr.
        pango_cairo_update_layout(cr, layout);
    }
    setSource(cr, state_->style.fill, state_->style.alpha);
    cairo_move_to(cr, baseline.x, top);
    pango_cairo_show_layout(cr, layout);
    // Drops the current point left by placing the text, so that a later lineTo or addArc does not
    // start from it.
    cairo_new_path(cr);
}

float DrawContext::drawText(std::string_view utf8, const Rect& rect, const Font& font, TextAlignment alignment) {
    const TextMetrics m = measureText(utf8, font);
    float x = rect.x();
    // Text wider than the rectangle sticks out equally on both sides: 140 points in 100 start 20
    // points to the left. Nothing is clipped or shortened.
    if (alignment == TextAlignment::Center) x = rect.x() + (rect.width() - m.width) * 0.5f;
    if (alignment == TextAlignment::Right) x = rect.maxX() - m.width;
    // Centres the span from ascent to descent. In a rectangle from y 0 to 20, an ascent of 9 and a
    // descent of 3 put the baseline at 13, so the text runs from 4 to 16.
    const float baselineY = rect.midY() + (m.ascent - m.descent) * 0.5f;
    drawText(utf8, Point{x, baselineY}, font);
    return m.width;
}

// Scopes nest: each remembers the context that was current before it and puts it back at its end,
// so they must end in reverse order, on the thread that made them.
CurrentContextScope::CurrentContextScope(DrawContext& ctx) : previous_(tCurrent) { tCurrent = &ctx; }
CurrentContextScope::~CurrentContextScope() { tCurrent = previous_; }

}  // namespace orvo::ui
