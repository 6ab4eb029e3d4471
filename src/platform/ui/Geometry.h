// Points, sizes, rectangles and affine transforms of the view toolkit (logical points, y down).
#pragma once

#include <algorithm>
#include <cmath>

namespace orvo::ui {

struct Point {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(Point o) const { return {x + o.x, y + o.y}; }
    Point operator-(Point o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;

    friend bool operator==(const Size&, const Size&) = default;
};

// A rectangle by its top-left origin and its size; a negative size counts as empty.
struct Rect {
    Point origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin{x, y}, size{w, h} {}
    constexpr Rect(Point o, Size s) : origin(o), size(s) {}

    friend bool operator==(const Rect&, const Rect&) = default;

    float x() const { return origin.x; }
    float y() const { return origin.y; }
    float width() const { return size.width; }
    float height() const { return size.height; }
    float minX() const { return origin.x; }
    float minY() const { return origin.y; }
    float maxX() const { return origin.x + size.width; }
    float maxY() const { return origin.y + size.height; }
    float midX() const { return origin.x + size.width * 0.5f; }
    float midY() const { return origin.y + size.height * 0.5f; }
    Point center() const { return {midX(), midY()}; }

    bool isEmpty() const { return !(size.width > 0.0f) || !(size.height > 0.0f); }
    // Half-open: the left and top edges belong to the rectangle, the right and bottom do not.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool contains(const Rect& r) const {
        return r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() && r.maxY() <= maxY();
    }
    bool intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

    // The common part; an empty rectangle when there is none.
    Rect intersection(const Rect& r) const {
        const float x0 = std::max(minX(), r.minX()), y0 = std::max(minY(), r.minY());
        const float x1 = std::min(maxX(), r.maxX()), y1 = std::min(maxY(), r.maxY());
        if (!(x1 > x0) || !(y1 > y0)) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // The smallest rectangle holding both; an empty one does not count.
    Rect unionWith(const Rect& r) const {
        if (isEmpty()) return r;
        if (r.isEmpty()) return *this;
        const float x0 = std::min(minX(), r.minX()), y0 = std::min(minY(), r.minY());
        const float x1 = std::max(maxX(), r.maxX()), y1 = std::max(maxY(), r.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect offsetBy(float dx, float dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    Rect insetBy(float dx, float dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2.0f * dx, size.height - 2.0f * dy};
    }
    // The smallest rectangle with whole-number edges that holds this one.
    Rect integral() const {
        const float x0 = std::floor(minX()), y0 = std::floor(minY());
        return {x0, y0, std::ceil(maxX()) - x0, std::ceil(maxY()) - y0};
    }
};

// A 2D affine transform: x' = a x + c y + tx, y' = b x + d y + ty.
// Angles are in radians; in our y-down space a positive angle turns clockwise on screen.
struct AffineTransform {
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, tx = 0.0f, ty = 0.0f;

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform translation(float dx, float dy) { return {1.0f, 0.0f, 0.0f, 1.0f, dx, dy}; }
    static AffineTransform scaling(float sx, float sy) { return {sx, 0.0f, 0.0f, sy, 0.0f, 0.0f}; }
    static AffineTransform rotation(float angle) {
        const float cs = std::cos(angle), sn = std::sin(angle);
        return {cs, sn, -sn, cs, 0.0f, 0.0f};
    }

    bool isIdentity() const { return *this == AffineTransform{}; }

    // this applied first, then t.
    AffineTransform concat(const AffineTransform& t) const {
        return {a * t.a + b * t.c, a * t.b + b * t.d, c * t.a + d * t.c, c * t.b + d * t.d,
                tx * t.a + ty * t.c + t.tx, tx * t.b + ty * t.d + t.ty};
    }
    // A rotation by angle applied before this transform (as the platform's "rotate" does).
    AffineTransform rotated(float angle) const { return rotation(angle).concat(*this); }
    AffineTransform translated(float dx, float dy) const { return translation(dx, dy).concat(*this); }
    AffineTransform scaled(float sx, float sy) const { return scaling(sx, sy).concat(*this); }

    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    // The bounding box of the transformed rectangle.
    Rect apply(const Rect& r) const {
        const Point p[4] = {apply(r.origin), apply(Point{r.maxX(), r.minY()}), apply(Point{r.minX(), r.maxY()}),
                            apply(Point{r.maxX(), r.maxY()})};
        float x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (const Point& q : p) {
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
    // The inverse; the identity when the transform cannot be inverted.
    AffineTransform inverted() const {
        const float det = a * d - b * c;
        if (det == 0.0f || !std::isfinite(det)) return {};
        const float ia = d / det, ib = -b / det, ic = -c / det, id = a / det;
        return {ia, ib, ic, id, -(tx * ia + ty * ic), -(tx * ib + ty * id)};
    }
};

}  // namespace orvo::ui
