// Buttons: titles, colours and images per state, drawn over an optional rounded panel.
#include "platform/ui/controls/Button.h"

#include <algorithm>

#include "platform/ui/controls/ControlDrawing.h"
#include "platform/ui/controls/TextLayout.h"

namespace orvo::ui {
namespace {

// Stores a button's looks in one table per kind and paints the one that fits the control's present
// state. The setters write an entry and ask for a redraw; draw then resolves the tables afresh, so
// a state change needs no copying of looks. Getters that take a state report the exact entry,
// except for the title colour, while the current ones follow the fallback order. Painting runs
// from back to front: background or panel, icon, title, glow. The shortened title is cached
// between draws, as measuring text is the repeated work here.
constexpr float kCornerRadius = 8.0f;           // points, the rounded style's panel
constexpr float kImageTitleGap = 4.0f;          // points between an image and the title
constexpr float kHighlightDarkening = 0.3f;     // alpha of black over a held image
constexpr float kDisabledAlpha = 0.45f;         // a disabled look without its own entry
const Color kRoundedFill = Color::white();
const Color kRoundedHeldFill = Color::rgb(0.16f, 0.42f, 0.90f);
const Color kRoundedBorder = Color::rgb(0.55f, 0.57f, 0.62f);
const Color kRoundedTitle = Color::rgb(0.196f, 0.31f, 0.522f);

}  // namespace

Button::Button(const Rect& frame, ButtonStyle style) : Control(frame), style_(style) {}

void Button::setStyle(ButtonStyle style) {
    style_ = style;
    setNeedsDisplay();
}

// An empty title is still an entry: the state then shows no title instead of falling back to the
// normal one.
void Button::setTitle(std::string title, ControlState state) {
    titles_.set(state, std::move(title));
    setNeedsDisplay();
}

// Writes two separate entries, so a later setTitle for the normal state alone leaves the old title
// showing while the button is held.
void Button::setTitleForNormalAndHighlighted(const std::string& title) {
    titles_.set(ControlState::Normal, title);
    titles_.set(ControlState::Highlighted, title);
    setNeedsDisplay();
}

std::string Button::title(ControlState state) const {
    const std::string* t = titles_.exact(state);
    return t != nullptr ? *t : std::string();
}

std::string Button::currentTitle() const {
    const std::string* t = titles_.resolve(this->state());
    return t != nullptr ? *t : std::string();
}

void Button::setTitleColor(Color color, ControlState state) {
    titleColors_.set(state, color);
    setNeedsDisplay();
}

// A colour that was set wins, by way of the fallback order. Otherwise the rounded style needs
// white on its blue held panel and a dark title on its white one; the custom style uses white
// throughout.
Color Button::titleColorFor(ControlStates states) const {
    if (const Color* c = titleColors_.resolve(states)) return *c;
    if (style_ == ButtonStyle::Rounded) {
        const bool held = hasState(states, ControlState::Highlighted) || hasState(states, ControlState::Selected);
        return held ? Color::white() : kRoundedTitle;
    }
    return Color::white();
}

// Unlike title(state), this gives the colour that would be drawn in the state, defaults included,
// not just an exact entry.
Color Button::titleColor(ControlState state) const { return titleColorFor(static_cast<ControlStates>(state)); }

Color Button::currentTitleColor() const { return titleColorFor(state()); }

// Setting null does not remove the entry. Lookup stops at it, so in that state the rounded style
// draws its panel rather than the normal background.
void Button::setBackgroundImage(ImagePtr image, ControlState state) {
    backgrounds_.set(state, std::move(image));
    setNeedsDisplay();
}

ImagePtr Button::backgroundImage(ControlState state) const {
    const ImagePtr* i = backgrounds_.exact(state);
    return i != nullptr ? *i : nullptr;
}

ImagePtr Button::currentBackgroundImage() const {
    const ImagePtr* i = backgrounds_.resolve(state());
    return i != nullptr ? *i : nullptr;
}

void Button::setImage(ImagePtr image, ControlState state) {
    images_.set(state, std::move(image));
    setNeedsDisplay();
}

ImagePtr Button::image(ControlState state) const {
    const ImagePtr* i = images_.exact(state);
    return i != nullptr ? *i : nullptr;
}

ImagePtr Button::currentImage() const {
    const ImagePtr* i = images_.resolve(state());
    return i != nullptr ? *i : nullptr;
}

// The cached title needs no reset here, since fitTitle compares the font itself.
void Button::setTitleFont(Font font) {
    font_ = std::move(font);
    setNeedsDisplay();
}

void Button::setTitleAlignment(TextAlignment alignment) {
    alignment_ = alignment;
    setNeedsDisplay();
}

void Button::setTitleInset(float inset) {
    // A negative inset would widen the title's room beyond the bounds, so it counts as 0.
    titleInset_ = std::max(0.0f, inset);
    setNeedsDisplay();
}

void Button::setShowsTouchWhenHighlighted(bool shows) {
    showsTouch_ = shows;
    setNeedsDisplay();
}

void Button::setAdjustsImageWhenHighlighted(bool adjusts) {
    adjustHighlighted_ = adjusts;
    setNeedsDisplay();
}

void Button::setAdjustsImageWhenDisabled(bool adjusts) {
    adjustDisabled_ = adjusts;
    setNeedsDisplay();
}

void Button::drawPanel(DrawContext& ctx, const Rect& r) {
    const ControlStates s = state();
    const bool held = hasState(s, ControlState::Highlighted) || hasState(s, ControlState::Selected);
    drawRoundedPanel(ctx, r, kCornerRadius, held ? kRoundedHeldFill : kRoundedFill, kRoundedBorder);
}

// Returns a reference to the one cached fit, which the next call may overwrite. The cached room
// starts at -1 and draw passes no room below 0, so the first call always measures. The measurer is
// compared by address.
const Button::TitleFit& Button::fitTitle(const std::string& title, float room) {
    const TextMeasurer* measurer = &textMeasurer();
    if (fit_.title != title || !(fit_.font == font_) || fit_.room != room || fit_.measurer != measurer) {
        fit_.title = title;
        fit_.font = font_;
        fit_.room = room;
        fit_.measurer = measurer;
        fit_.shown = title.empty() ? std::string() : truncateTail(title, font_, room);
        fit_.width = fit_.shown.empty() ? 0.0f : textWidth(fit_.shown, font_);
    }
    return fit_;
}

void Button::draw(DrawContext& ctx, const Rect& dirty) {
    const Rect r = bounds();
    const ControlStates s = state();
    const bool disabled = hasState(s, ControlState::Disabled);
    const bool highlighted = hasState(s, ControlState::Highlighted);

    ctx.save();
    // Disabled looks without an entry of their own are the normal look faded.
    const bool fadeAll = disabled && adjustDisabled_ && !backgrounds_.exact(ControlState::Disabled) &&
                         !titleColors_.exact(ControlState::Disabled);
    if (fadeAll) ctx.setAlpha(kDisabledAlpha);

    const ImagePtr background = currentBackgroundImage();
    if (background) {
        ctx.drawImage(*background, r);
        // Darkens only a borrowed normal image. One resolved from a highlighted or selected entry
        // is drawn as it is.
        if (highlighted && adjustHighlighted_ && backgrounds_.fallsBackToNormal(s)) {
            ctx.setFillColor(Color::black(kHighlightDarkening));
            ctx.fillRect(r);
        }
    } else if (style_ == ButtonStyle::Rounded) {
        drawPanel(ctx, r);
    }

    const ImagePtr icon = currentImage();
    const std::string title = currentTitle();
    const Rect inner = r.insetBy(titleInset_, 0.0f);
    float iconWidth = 0.0f;
    // The gap counts only when there is a title, so an icon alone is centred exactly.
    if (icon) iconWidth = icon->size().width + (title.empty() ? 0.0f : kImageTitleGap);
    // With bounds 100 wide, an inset of 4 and a 20-point icon, the title gets 92 - 24 = 68 points.
    // If it measures 40, the content is 64 wide and starts at 50 - 32 = 18 when centred, which
    // puts the title at 42.
    const TitleFit& fit = fitTitle(title, std::max(0.0f, inner.width() - iconWidth));
    const std::string& shown = fit.shown;
    const float titleWidth = fit.width;
    const float contentWidth = iconWidth + titleWidth;
    float x = inner.minX();
    if (alignment_ == TextAlignment::Center) x = inner.midX() - contentWidth * 0.5f;
    if (alignment_ == TextAlignment::Right) x = inner.maxX() - contentWidth;

    if (icon) {
        const Size is = icon->size();
        ctx.drawImage(*icon, Rect{x, r.midY() - is.height * 0.5f, is.width, is.height});
        if (highlighted && adjustHighlighted_ && images_.fallsBackToNormal(s)) {
            ctx.setFillColor(Color::black(kHighlightDarkening));
            ctx.fillRect(Rect{x, r.midY() - is.height * 0.5f, is.width, is.height});
        }
        x += iconWidth;
    }
    if (!shown.empty()) {
        ctx.setFillColor(currentTitleColor());
        // Text is placed by its baseline: centre the line's box, then go down by the ascent. For a
        // height of 36, a line of 18 and an ascent of 14 this is 18 - 9 + 14 = 23.
        const float baseline = r.midY() - lineHeight(font_) * 0.5f + lineAscent(font_);
        ctx.drawText(shown, Point{x, baseline}, font_);
    }
    if (showsTouch_ && highlighted) {
        // The touch glow: a white disc whose edge fades out in a few steps (cheaper than a
        // blurred shadow, and the same look at this size).
        const float radius = std::min(r.width(), r.height()) * 0.25f;
        constexpr int kGlowSteps = 4;
        // The discs overlap, so white builds up towards the middle: the outer ring gets one layer
        // of 0.25, the centre four, about 0.68 in all with ordinary blending.
        for (int i = kGlowSteps; i >= 1; --i) {
            const float rad = radius * static_cast<float>(i) / static_cast<float>(kGlowSteps);
            ctx.setFillColor(Color::white(0.25f));
            ctx.fillEllipse(Rect{r.midX() - rad, r.midY() - rad, 2.0f * rad, 2.0f * rad});
        }
    }
    ctx.restore();
}

}  // namespace orvo::ui
