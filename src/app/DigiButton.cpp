// The button and label of the digital look.
#include "app/DigiButton.h"

#include <cstring>

#include "app/DigiColor.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Font.h"

namespace orvo::app {

namespace {

constexpr const char* kFontName = "Arial Bold";
constexpr float kOneLineSize = 14.0f;    // points
constexpr float kTwoLineSize = 12.0f;    // points
constexpr float kSignLineSize = 18.0f;   // a second line that is just "+" or "-"
constexpr float kLeftMargin = 6.0f;      // left-aligned text from the panel's left edge
constexpr float kRightMargin = 3.0f;     // a left-aligned line must end this far inside
constexpr size_t kShortestShortened = 6; // lines of up to 6 characters are never shortened

bool isSign(const char* line) { return std::strcmp(line, "+") == 0 || std::strcmp(line, "-") == 0; }

float secondLineSize(const char* line) { return isSign(line) ? kSignLineSize : kTwoLineSize; }

// Start of the last UTF-8 character of s[0, len): never cuts a character in two.
size_t lastCharStart(const char* s, size_t len) {
    size_t i = len - 1;
    while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0u) == 0x80u) --i;
    return i;
}

// Puts "..." in place of the last three characters of line (in place; line keeps its length or
// gets shorter, so the owned buffer always has room).
void dotTail(char* line) {
    size_t len = std::strlen(line);
    for (int n = 0; n < 3 && len > 0; ++n) len = lastCharStart(line, len);
    std::memcpy(line + len, "...", 4);
}

// Shortens a left-aligned line that ends beyond limitX when drawn from x in font.
void shortenToFit(char* line, float x, float limitX, const ui::Font& font) {
    if (std::strlen(line) <= kShortestShortened) return;
    if (x + ui::textWidth(line, font) <= limitX) return;
    dotTail(line);
    while (x + ui::textWidth(line, font) > limitX && std::strlen(line) >= 7) {
        // Drop the character before the dots, then the dots cover the new last three.
        size_t len = std::strlen(line) - 3;
        len = lastCharStart(line, len);
        std::memcpy(line + len, "...", 4);
    }
}

}  // namespace

DigiButton::DigiButton(const ui::Rect& frame) : ui::Button(frame, ui::ButtonStyle::Custom) { setup(); }

DigiButton::~DigiButton() { releaseTitle(); }

void DigiButton::setup() {
    setDigiTitle("Default");
    centered_ = false;
    image_.reset();
    inverse_ = false;
    hasFrame_ = true;
    dark_ = false;
    inset_ = DigiColor::kShadowInset;
    setOpaque(false);
    setBackgroundColor(std::nullopt);
    setNeedsDisplay();
}

void DigiButton::awakeFromInterface() { setup(); }

void DigiButton::releaseTitle() {
    delete[] digiTitle_;
    digiTitle_ = nullptr;
    line2_ = nullptr;
}

void DigiButton::setDigiTitle(const char* text) {
    // Copy first: text may point into our own copy.
    char* copy = nullptr;
    if (text != nullptr) {
        const size_t len = std::strlen(text);
        copy = new char[len + 1];
        std::memcpy(copy, text, len + 1);
    }
    releaseTitle();
    digiTitle_ = copy;
    if (copy != nullptr) {
        if (char* nl = std::strchr(copy, '\n')) {
            *nl = '\0';
            line2_ = nl + 1;
        }
    }
    needsRecalcTitleLength_ = true;
    image_.reset();
    setNeedsDisplay();
}

void DigiButton::setDigiTitleFromString(std::string_view text) { setDigiTitle(std::string(text).c_str()); }

void DigiButton::setImage(ui::ImagePtr image) {
    releaseTitle();
    image_ = std::move(image);
    setNeedsDisplay();
}

void DigiButton::setInverse(bool inverse) {
    inverse_ = inverse;
    setNeedsDisplay();
}

void DigiButton::setDark(bool dark) {
    dark_ = dark;
    setNeedsDisplay();
}

void DigiButton::setHasFrame(bool hasFrame) {
    hasFrame_ = hasFrame;
    setNeedsDisplay();
}

void DigiButton::setCentered(bool centered) {
    centered_ = centered;
    needsRecalcTitleLength_ = true;
    setNeedsDisplay();
}

ui::Rect DigiButton::innerRect() const {
    const ui::Rect b = bounds();
    return {b.origin.x, b.origin.y, b.size.width - inset_, b.size.height - inset_};
}

void DigiButton::measureTitle(const ui::Rect& r) {
    if (digiTitle_ == nullptr) return;
    const ui::Font font1 = ui::Font::named(kFontName, line2_ != nullptr ? kTwoLineSize : kOneLineSize);
    if (centered_) {
        titleX_ = r.origin.x + (r.size.width - ui::textWidth(digiTitle_, font1)) / 2.0f;
        if (line2_ != nullptr) {
            const ui::Font font2 = ui::Font::named(kFontName, secondLineSize(line2_));
            titleX2_ = r.origin.x + (r.size.width - ui::textWidth(line2_, font2)) / 2.0f;
        }
    } else {
        titleX_ = titleX2_ = r.origin.x + kLeftMargin;
        const float limitX = r.origin.x + r.size.width - kRightMargin;
        shortenToFit(digiTitle_, titleX_, limitX, font1);
        if (line2_ != nullptr) {
            shortenToFit(line2_, titleX2_, limitX, ui::Font::named(kFontName, secondLineSize(line2_)));
        }
    }
    needsRecalcTitleLength_ = false;
}

void DigiButton::drawDigi(ui::DrawContext& ctx) {
    const ui::Rect r = innerRect();
    ctx.save();
    DigiColor::applyShadow(ctx);
    if (hasFrame_) {
        if (inverse_) {
            ctx.setFillColor(DigiColor::foregroundColor());
            ctx.fillRect(r);
        } else {
            if (dark_) {
                ctx.setFillColor(DigiColor::darkColor());
                ctx.fillRect(r);
            }
            ctx.setStrokeColor(DigiColor::foregroundColor());
            ctx.setLineWidth(1.0f);
            ctx.strokeRect(r);
        }
    }
    if (digiTitle_ != nullptr) {
        if (needsRecalcTitleLength_) measureTitle(r);
        ctx.setFillColor(inverse_ || dark_ ? DigiColor::backgroundColor() : DigiColor::foregroundColor());
        const float midY = r.origin.y + r.size.height / 2.0f;
        if (line2_ == nullptr) {
            ctx.drawText(digiTitle_, {titleX_, midY + 4.0f}, ui::Font::named(kFontName, kOneLineSize));
        } else {
            ctx.drawText(digiTitle_, {titleX_, midY - 3.5f + 1.0f}, ui::Font::named(kFontName, kTwoLineSize));
            ctx.drawText(line2_, {titleX2_, midY + 9.8f + 1.0f}, ui::Font::named(kFontName, secondLineSize(line2_)));
        }
    }
    if (image_) ctx.drawImage(*image_, r);
    ctx.restore();
}

void DigiButton::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    ctx.clearRect(bounds());
    drawDigi(ctx);
    // The platform's touch highlight (a glow while held) on top, when enabled.
    ui::Button::draw(ctx, dirty);
}

}  // namespace orvo::app
