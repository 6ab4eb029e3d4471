// The drawing context of views and layers: a 2D vector API over Cairo, in points with y down.
//
// A context draws into a Bitmap (or an image being made) with a device scale: one point is
// `scale` pixels, so drawing stays sharp at any HiDPI factor. The state (colours, line width,
// shadow, transform, clip) is saved and restored as a stack. Colours are device RGB. A shadow,
// when set, falls behind every fill, stroke, image and text drawn until it is cleared: the
// shape is drawn into an offscreen mask, blurred, offset and painted in the shadow colour first.
// Text is laid out by Pango with the fonts of Font.h and drawn with its baseline at the point.
#pragma once

#include <memory>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"

namespace orvo::ui {

class Bitmap;
class Image;
struct DrawContextState;

enum class LineCap { Butt, Round, Square };
enum class LineJoin { Miter, Round, Bevel };
enum class PathDrawing { Fill, EvenOddFill, Stroke, FillStroke };
enum class TextAlignment { Left, Center, Right };

class DrawContext {
public:
    // Draws into target, one point = scale pixels, origin at the bitmap's top-left plus offset
    // (in pixels, for a letterboxed window). The bitmap must outlive the context.
    DrawContext(Bitmap& target, float scale, Point pixelOffset = {});
    ~DrawContext();
    DrawContext(const DrawContext&) = delete;
    DrawContext& operator=(const DrawContext&) = delete;

    // The context views are drawing into right now (set while a window renders); null outside.
    static DrawContext* current();

    float scale() const { return scale_; }

    // State stack.
    void save();
    void restore();

    // Transform of the user space.
    void translate(float dx, float dy);
    void scaleBy(float sx, float sy);
    void rotate(float angle);  // radians, clockwise on screen
    void concat(const AffineTransform& t);

    // Style.
    void setFillColor(Color color);
    void setStrokeColor(Color color);
    void setLineWidth(float width);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    void setAlpha(float alpha);  // multiplies every colour drawn
    float alpha() const;
    // offset in points (x right, y down), blur radius in points; cleared by clearShadow or a
    // restore to a state without shadow.
    void setShadow(Size offset, float blur, Color color);
    void clearShadow();

    // Rectangles and ellipses.
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    // Makes the area transparent: in a view's backing store, in an image being drawn. Drawing
    // straight into the window (a view off the pixel grid), it does nothing, since that would
    // punch a hole through the views below.
    void clearRect(const Rect& r);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void strokeLine(Point from, Point to);

    // Paths: built up, then filled or stroked (which consumes the path).
    void beginPath();
    void moveTo(Point p);
    void lineTo(Point p);
    void curveTo(Point c1, Point c2, Point end);
    // An arc around center from startAngle to endAngle (radians, 0 along +x, growing clockwise
    // on screen); clockwise false runs the other way.
    void addArc(Point center, float radius, float startAngle, float endAngle, bool clockwise = true);
    void addRect(const Rect& r);
    void addEllipse(const Rect& r);
    void closePath();
    void fillPath();
    void strokePath();
    void drawPath(PathDrawing mode);

    // Clipping (intersects with the current clip).
    void clipToRect(const Rect& r);
    void clipToPath();  // consumes the path
    Rect clipBounds() const;  // in user space

    // Images, stretched into dest; source is a part of the image in its points.
    void drawImage(const Image& image, const Rect& dest);
    void drawImage(const Image& image, const Rect& source, const Rect& dest);

    // Text with its baseline's left end at baseline, in the fill colour.
    void drawText(std::string_view utf8, Point baseline, const Font& font);
    // One line placed in rect by alignment, vertically centred; returns the width drawn.
    float drawText(std::string_view utf8, const Rect& rect, const Font& font, TextAlignment alignment);
    // Width and height of text as the installed TextMeasurer sees it.
    static TextMetrics measure(std::string_view utf8, const Font& font) { return measureText(utf8, font); }

    // Internal: set by the window while it renders views (see clearRect).
    void setCompositing(bool compositing) { compositing_ = compositing; }
    bool isCompositing() const { return compositing_; }

    // Internal: the Cairo context (cairo_t*), for the toolkit's own files.
    void* cairoContext() const;

private:
    std::unique_ptr<DrawContextState> state_;
    float scale_ = 1.0f;
    bool compositing_ = false;
};

// Makes ctx the current context for its lifetime (nests).
class CurrentContextScope {
public:
    explicit CurrentContextScope(DrawContext& ctx);
    ~CurrentContextScope();
    CurrentContextScope(const CurrentContextScope&) = delete;
    CurrentContextScope& operator=(const CurrentContextScope&) = delete;

private:
    DrawContext* previous_;
};

}  // namespace orvo::ui
