// The on-screen keyboard: geometry, key slots, touches and scrolling.
#include "app/KeyboardView.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "app/KeyboardPicture.h"
#include "engine/core/OrvoAssert.h"
#include "engine/core/SaturatingIndex.h"
#include "host/rack/AudioRack.h"
#include "platform/base/OrvoLog.h"
#include "platform/ui/Idiom.h"

namespace orvo::app {
namespace {

// Semitone of each white key of an octave (C D E F G A B).
constexpr std::array<int32_t, 7> kWhiteSemitone{0, 2, 4, 5, 7, 9, 11};
// Left edge of each pitch class's highlight, in white keys from the octave's C.
constexpr std::array<float, 12> kLayerOffset{0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 3.0f, 3.5f, 4.0f, 4.5f, 5.0f, 5.5f, 6.0f};
// Slice of the pressed picture per pitch class, in white keys of the picture.
constexpr std::array<float, 12> kSliceX{0.0f, 7.5f, 1.0f, 8.5f, 2.0f, 3.0f, 10.5f, 4.0f, 11.5f, 5.0f, 12.5f, 6.0f};
// Black-key thresholds of each white key (fraction of its width): below lower the key to the
// left sounds, above upper the key to the right; a negative / >1 entry means no such key.
constexpr std::array<float, 7> kLowerThreshold{-1.0f, 0.174f, 0.348f, -1.0f, 0.13f, 0.261f, 0.392f};
// Both tables describe the same black keys from either side: C# begins at 0.651 of C and ends at
// 0.174 of D, a width of 0.523 as in the picture. Change them together with kBlackLeft.
constexpr std::array<float, 7> kUpperThreshold{0.651f, 0.825f, 2.0f, 0.608f, 0.738f, 0.869f, 2.0f};

// Widths of the whole view in points, one per width step; calcDimensions() divides them among the
// white keys.
constexpr std::array<float, 4> kTabletWidths{2000.0f, 2400.0f, 3000.0f, 3700.0f};
constexpr std::array<float, 4> kPhoneWidths{1150.0f, 1381.0f, 1657.0f, 1900.0f};

// The named picture of the resources, or the one drawn in code when none holds it.
ui::ImagePtr keysImageNamed(const char* name, bool pressed) {
    if (ui::ImagePtr named = ui::Image::named(name)) return named;
    return ui::Image::drawn(kKeysPictureSize, 1.0f,
                            [pressed](ui::DrawContext& ctx) { paintKeys(ctx, kKeysPictureSize, pressed); });
}

// Rounds down where plain division rounds towards zero: -1 by 12 gives -1, not 0, and floorMod
// then gives 11. b must be positive.
int32_t floorDiv(int32_t a, int32_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int32_t floorMod(int32_t a, int32_t b) { return a - floorDiv(a, b) * b; }

}  // namespace

// Takes no rack or clock. rack() and now() assert on them, so both must be there before the first
// key or touch.
KeyboardView::KeyboardView(const ui::Rect& frame) : KVTView(frame) {}

// The rack is kept as a pointer and must outlive the view.
KeyboardView::KeyboardView(const ui::Rect& frame, AudioRack& rack, SampleClock clock)
    : KVTView(frame), rack_(&rack), clock_(std::move(clock)) {}

KeyboardView::~KeyboardView() = default;

float KeyboardView::keyboardWidth(bool tablet, int32_t step) {
    const auto& table = tablet ? kTabletWidths : kPhoneWidths;
    return table[static_cast<size_t>(clampIndex(step, kWidthSteps))];
}

AudioRack& KeyboardView::rack() {
    ORVO_ASSERT(rack_ != nullptr);
    return *rack_;
}

int64_t KeyboardView::now() const {
    ORVO_ASSERT(clock_);
    return clock_();
}

void KeyboardView::setStartWidthIdx(int32_t step) {
    // A stored step outside the table (a damaged settings file) is limited to it.
    keyboardWidthIdx_ = clampIndex(step, kWidthSteps);
}

// Octaves scrolled from the low end, the reverse of the sum in awakeFromInterface(): an octave
// width of 450 and a centre 900 below its maximum give 2.
float KeyboardView::scrollPosition() const {
    return octaveWidth_ > 0.0f ? (maxVirtualCenterX_ - virtualCenterX_) / octaveWidth_ : 0.0f;
}

void KeyboardView::awakeFromInterface() {
    const bool tablet = ui::isTablet();
    keysImage_ = keysImageNamed("Keys.png", false);
    keysDownImage_ = keysImageNamed("Keys2.png", true);
    // The order matters from here: the frame's width feeds calcDimensions(), whose results place
    // the centre and size the layers.
    ui::Rect f = frame();
    f.size.width = keyboardWidth(tablet, keyboardWidthIdx_);
    setFrame(f);

    relKeysHeight_ = tablet ? 1.0f : kPhoneKeysHeight;
    calcDimensions();
    octaveDelta_ = 0;

    float u = startScrollOctaves_;
    // A stored position that is not a number or lies outside 0 to 10 starts at the low end; one
    // inside may still be limited by virtualCenterChanged().
    if (!std::isfinite(u) || u < 0.0f || u > 10.0f) u = 0.0f;
    virtualCenterX_ = maxVirtualCenterX_ - u * octaveWidth_;
    virtualCenterChanged();

    buildLayers();
    // A negative index switches the expression control off in movedIdx().
    expressionParamIdx_ = -1;
    expressionGroupIdx_ = 0;
    setMultipleTouchEnabled(true);
    keys_.clear();
    slots_ = {};
}

void KeyboardView::buildLayers() {
    const float imageWidth = keysDownImage_ ? keysDownImage_->size().width : 0.0f;
    const float n = imageWidth > 0.0f ? 1.0f / static_cast<float>(kWhiteKeys) : 0.0f;  // unit slice
    const float h = bounds().size.height;
    // A pitch class gets several layers so that the same note can be lit in more than one octave.
    for (size_t pc = 0; pc < 12; ++pc) {
        for (auto& layer : downLayer_[pc]) {
            layer = ui::Layer::make();
            layer->setContents(keysDownImage_);
            // The slice is in fractions of the picture. C# takes white-key widths 7.5 to 8.5,
            // where its black key starts at 7.651; placed at offset 0.5 it shows at 0.651, right
            // over the plain key.
            layer->setContentsRect(ui::Rect{kSliceX[pc] * n, 0.0f, n, 1.0f});
            layer->setAnchorPoint(ui::Point{0.0f, 0.0f});
            layer->setFrame(ui::Rect{0.0f, keysTop(), whiteKeyWidth_, h * relKeysHeight_});
        }
    }
}

// Height of the strip above the keys; it is 0 when the keys fill the view, as on a tablet.
float KeyboardView::keysTop() const { return bounds().size.height * (1.0f - relKeysHeight_); }

float KeyboardView::superviewWidth() const {
    return superview() != nullptr ? superview()->bounds().size.width : bounds().size.width;
}

void KeyboardView::setHold(bool hold) {
    // Only a change from on to off lets the screen's keys go; keys from other sources are not part
    // of the request.
    if (keys_.isHold() && !hold) allKeysOffSource(KeySource::Screen);
    keys_.setHold(hold);
}

void KeyboardView::setVirtualCenter(float x) {
    virtualCenterX_ = x;
    virtualCenterChanged();
}

int32_t KeyboardView::getInstrument() {
    if (delegate_ == nullptr) {
        OrvoLog("KeyboardView without delegate!");
        return 0;
    }
    return delegate_->getInstrument();
}

int32_t KeyboardView::getPerformerIdx() {
    if (delegate_ == nullptr) {
        OrvoLog("KeyboardView without delegate!");
        return 0;
    }
    // Passing the view lets one delegate serve several keyboards with different performers.
    return delegate_->getPerformerIdxForKeyboardView(this);
}

// --- Programmatic keys --------------------------------------------------------------------

void KeyboardView::pressKey(int32_t note, KeySource source) { pressKey(note, kDefaultVelocity, now(), source); }

void KeyboardView::pressKey(int32_t note, float velocity, int64_t time, KeySource source) {
    // Callers give note numbers, the inner overload a key index counted from the keyboard's lowest
    // key; pressRequest() adds kTransposition back.
    pressKey(note - kTransposition, velocity, std::nullopt, nullptr, time, source);
}

void KeyboardView::releaseKey(int32_t note, KeySource source) { releaseKey(note, now(), source); }

void KeyboardView::releaseKey(int32_t note, int64_t time, KeySource source) {
    unlight(play(releaseRequest(note, time, source)));
}

KeyPressModel::Request KeyboardView::releaseRequest(int32_t note, int64_t time, KeySource source) const {
    KeyPressModel::Request request;
    request.kind = KeyPressModel::Request::Kind::Release;
    request.note = note;
    request.time = time;
    request.source = source;
    return request;
}

void KeyboardView::pressKeyUnlit(int32_t note, float velocity, int64_t time, KeySource source) {
    // Only the key model and the rack are told. The highlight stays as it was until
    // syncHighlights() runs.
    play(pressRequest(note - kTransposition, velocity, nullptr, time, source, -1));
}

void KeyboardView::releaseKeyUnlit(int32_t note, int64_t time, KeySource source) {
    play(releaseRequest(note, time, source));
}

void KeyboardView::syncHighlights() {
    // The slots are read once, before a layer is touched, because putOut() needs to know which of
    // the others are held.
    std::bitset<kSlots> held;
    std::array<int32_t, kSlots> keys{};
    for (size_t i = 0; i < kSlots; ++i) {
        const KeyPressModel::Slot s = keys_.slot(static_cast<int32_t>(i));
        held[i] = s.inUse;
        keys[i] = s.note - kTransposition;
    }
    bool changed = false;
    for (size_t i = 0; i < kSlots; ++i) {
        SlotView& view = slots_[i];
        // Notes beyond either end of the keyboard can be held without a highlight.
        const bool shows = held[i] && keys[i] >= 0 && keys[i] < kCountKeys;
        // A slot reused for another key is put out here and lit again just below, in the same
        // pass.
        if (view.layer && (!shows || view.litKey != keys[i])) {
            putOut(i, held);
            changed = true;
        }
        if (shows && !view.layer) {
            lightKey(view, keys[i]);
            changed = true;
        }
    }
    if (changed) setNeedsDisplay();
}

// --- Slots --------------------------------------------------------------------------------

int32_t KeyboardView::pressKey(int32_t k, float velocity, std::optional<ui::Point> pos, const ui::Touch* touch,
                               int64_t time, KeySource source) {
    return press(k, velocity, pos, touch, time, source, -1);
}

// The way to the rack for presses and releases alike. The performer and instrument are asked for
// at this moment, and the expression address, built with instrument 0, gets its real one here.
KeyPressModel::Decision KeyboardView::play(KeyPressModel::Request request) {
    request.performer = getPerformerIdx();
    request.instrument = getInstrument();
    request.expression.instrument = request.instrument;
    return rack().playKeyRequest(keys_, request);
}

KeyPressModel::Request KeyboardView::pressRequest(int32_t k, float velocity, const ui::Touch* touch, int64_t time,
                                                  KeySource source, int32_t slideFrom) {
    KeyPressModel::Request request;
    request.kind = KeyPressModel::Request::Kind::Press;
    request.note = k + kTransposition;
    request.velocity = velocity;
    request.time = time;
    // time is the moment the caller names for the key and may differ from now, the clock's reading
    // while the request is built.
    request.now = now();
    request.source = source;
    request.transPerformer = delegate_ != nullptr && delegate_->isTransPerformer(this);
    request.touch = touch;
    // A slot of 0 or more marks a slide from that slot's key; -1 marks a fresh press.
    request.slot = slideFrom;
    request.expression = AudioParamAddress{expressionParamIdx_, expressionGroupIdx_, 0};
    return request;
}

int32_t KeyboardView::press(int32_t k, float velocity, std::optional<ui::Point> pos, const ui::Touch* touch,
                            int64_t time, KeySource source, int32_t slideFrom) {
    const KeyPressModel::Decision d = play(pressRequest(k, velocity, touch, time, source, slideFrom));
    // Without a slot there is nothing to light, and the caller sees -1.
    if (d.slot < 0) return -1;
    SlotView& view = slots_[static_cast<size_t>(d.slot)];
    // A slot let go of by another thread still shows its old key until the sync puts it out.
    if (view.layer) putOut(static_cast<size_t>(d.slot), d.held);
    // The start of the finger, from which movedIdx() measures the scroll threshold; keys pressed
    // by program have none.
    view.pos = pos ? pos->x : 0.0f;
    // The new slot inherits the highlight of the slot it takes over, so the key stays lit without
    // a gap. The old slot is left without a layer, and putOut() then passes over it.
    if (d.takenOver >= 0) {
        SlotView& latched = slots_[static_cast<size_t>(d.takenOver)];
        view.layer = std::move(latched.layer);
        view.litKey = std::exchange(latched.litKey, -1);
    } else if (k >= 0 && k < kCountKeys)
        lightKey(view, k);
    // Last, so that on a slide the new key is lit before the old one goes out.
    unlight(d);
    return d.slot;
}

void KeyboardView::lightKey(SlotView& view, int32_t k) {
    const int32_t pc = k % 12;
    auto& layers = downLayer_[static_cast<size_t>(pc)];
    // When all layers of the pitch class are on screen the last one is moved to the new key, so
    // two slots can end up sharing a layer; putOut() allows for that.
    std::shared_ptr<ui::Layer> chosen = layers.back();
    for (const auto& layer : layers) {
        if (!layer->superlayer()) {
            chosen = layer;
            break;
        }
    }
    // The octave counted from the view's left edge. With no octave shift, key 26 gives 1 and x =
    // (1 + 7) * whiteKeyWidth_. Key 5 gives -1 and lies 4 white keys left of the view, where plain
    // division would put it on screen.
    const int32_t q = floorDiv(k - 12 * octaveDelta_ - 12, 12);
    chosen->setFrame(ui::Rect{whiteKeyWidth_ * (kLayerOffset[static_cast<size_t>(pc)] + 7.0f * static_cast<float>(q)),
                              keysTop(), whiteKeyWidth_, bounds().size.height * relKeysHeight_});
    layer().addSublayer(chosen);
    view.layer = chosen;
    view.litKey = k;
}

void KeyboardView::unlight(const KeyPressModel::Decision& d) {
    // A decision that freed no slot changes no highlight and needs no redraw.
    if (d.freed.none()) return;
    for (size_t slot = 0; slot < kSlots; ++slot) {
        if (!d.freed.test(slot)) continue;
        putOut(slot, d.held);
    }
    setNeedsDisplay();
}

void KeyboardView::putOut(size_t slot, const std::bitset<kSlots>& held) {
    SlotView& view = slots_[slot];
    if (!view.layer) return;
    // The layer stays up while another held slot shows it; this slot only gives up its share.
    bool shared = false;
    for (size_t i = 0; i < kSlots; ++i)
        if (i != slot && held.test(i) && slots_[i].layer == view.layer) shared = true;
    if (!shared) view.layer->removeFromSuperlayer();
    view.layer.reset();
    view.litKey = -1;
}

void KeyboardView::upForDownIndex(int32_t slot, KeySource source) { upForDownIndex(slot, now(), source); }

void KeyboardView::upForDownIndex(int32_t slot, int64_t time, KeySource source) {
    // A failed press returns -1, and its result can be passed here unchecked.
    if (slot < 0 || slot >= kSlots) return;
    KeyPressModel::Request request;
    request.kind = KeyPressModel::Request::Kind::Release;
    request.slot = slot;
    request.time = time;
    request.source = source;
    unlight(play(request));
}

KeyboardView::KeyDown KeyboardView::keyDown(int32_t slot) const {
    ORVO_ASSERT(slot >= 0 && slot < kSlots);
    const KeyPressModel::Slot held = keys_.slot(slot);
    const SlotView& view = slots_[static_cast<size_t>(slot)];
    return KeyDown{view.pos, view.layer, held.note - kTransposition, held.holdRelease};
}

// Notes below the lowest key count as up without a search.
bool KeyboardView::isKeyDown(int32_t note) const { return note >= kTransposition && keyDownIdxForKey(note) >= 0; }

void KeyboardView::allKeysOffSource(KeySource source) {
    KeyPressModel::Request request;
    request.kind = KeyPressModel::Request::Kind::ReleaseAll;
    request.time = now();
    request.source = source;
    unlight(play(request));
}

// --- Geometry and scrolling ---------------------------------------------------------------

void KeyboardView::calcDimensions() {
    // Run this after a change of the frame's width, since the sizes and scroll limits below all
    // derive from it.
    whiteKeyWidth_ = bounds().size.width / static_cast<float>(kWhiteKeys);
    octaveWidth_ = 7.0f * whiteKeyWidth_;
    // Left edges of view and superview aligned.
    maxCenterX_ = 0.5f * frame().size.width;
    // One octave past the real limit at either end, reached by shifting the keys' octave instead
    // of moving the view further.
    maxVirtualCenterX_ = maxCenterX_ + octaveWidth_;
    // Right edges aligned.
    minCenterX_ = maxCenterX_ - frame().size.width + superviewWidth();
    // For a view 2000 wide in a superview 1000 wide, the real centre runs from 0 to 1000; with
    // octaves of 450 the virtual one runs from -450 to 1450.
    minVirtualCenterX_ = minCenterX_ - octaveWidth_;
}

void KeyboardView::virtualCenterChanged() {
    if (!std::isfinite(virtualCenterX_)) virtualCenterX_ = maxVirtualCenterX_;
    // std::clamp needs its lower limit not above the upper one, which a superview much wider than
    // the keyboard would break; the inner min prevents that.
    virtualCenterX_ = std::clamp(virtualCenterX_, std::min(minVirtualCenterX_, maxVirtualCenterX_), maxVirtualCenterX_);
    float c = virtualCenterX_;
    const int32_t oldDelta = octaveDelta_;
    octaveDelta_ = 0;
    // With a width of 0 the loops below would not end.
    if (octaveWidth_ > 0.0f) {
        if (c < minCenterX_) {
            // Whole octaves are moved from the centre into octaveDelta_. With octaves of 450 and a
            // lower limit of 0, a virtual centre of -300 becomes 150 with a shift of 1.
            while (c < minCenterX_) {
                c += octaveWidth_;
                ++octaveDelta_;
            }
        } else {
            while (c > maxCenterX_) {
                c -= octaveWidth_;
                --octaveDelta_;
            }
        }
    }
    if (octaveDelta_ != oldDelta) {
        // The highlights are placed within the view, so when it jumps by an octave they move the
        // other way and stay on their keys.
        const float dx = -octaveWidth_ * static_cast<float>(octaveDelta_ - oldDelta);
        for (size_t i = 0; i < kSlots; ++i) {
            if (!slots_[i].layer) continue;
            ui::Rect f = slots_[i].layer->frame();
            f.origin.x += dx;
            slots_[i].layer->setFrame(f);
        }
    }
    setCenter(ui::Point{c, center().y});
    if (listener_ != nullptr) {
        const float range = maxVirtualCenterX_ - minVirtualCenterX_;
        // 0 at the low end and 1 at the high end; the second value is the visible width in
        // octaves.
        const float left = range > 0.0f ? (maxVirtualCenterX_ - virtualCenterX_) / range : 0.0f;
        listener_->viewportChangedLeft(left, octaveWidth_ > 0.0f ? superviewWidth() / octaveWidth_ : 0.0f);
    }
}

void KeyboardView::scrollOctaves(float octaves) {
    // A larger centre shows lower keys, so scrolling up subtracts.
    virtualCenterX_ -= octaves * octaveWidth_;
    virtualCenterChanged();
}

void KeyboardView::scrollOctInc() { scrollOctaves(1.0f); }

void KeyboardView::scrollOctDec() { scrollOctaves(-1.0f); }

void KeyboardView::scrollToLowestKeyDown() {
    const int32_t n = getLowestKeyDownNumber();
    if (n < 0) return;
    // The virtual centre counts as if the view were endless, so the view's octave shift plays no
    // part: a semitone below the note comes to the screen's left edge.
    setVirtualCenter(maxVirtualCenterX_ - octaveWidth_ * static_cast<float>(n - kTransposition - 1) / 12.0f);
}

void KeyboardView::increaseWidth() {
    // The position is taken in octaves before the sizes change, so the same keys are at the left
    // edge afterwards, as far as the new limits allow.
    const float u = octaveWidth_ > 0.0f ? (maxVirtualCenterX_ - virtualCenterX_) / octaveWidth_ : 0.0f;
    const float oldWidth = frame().size.width;
    keyboardWidthIdx_ = (keyboardWidthIdx_ + 1) % kWidthSteps;
    const float newWidth = keyboardWidth(ui::isTablet(), keyboardWidthIdx_);
    const float r = oldWidth > 0.0f ? newWidth / oldWidth : 1.0f;
    ui::Rect f = frame();
    f.origin.x = 0.0f;
    f.size.width = newWidth;
    setFrame(f);
    calcDimensions();
    // Scaled before virtualCenterChanged(), which may shift the layers by octaves of the new
    // width. From 2000 to 2400 points r is 1.2.
    for (size_t i = 0; i < kSlots; ++i) {
        if (!slots_[i].layer) continue;
        ui::Rect lf = slots_[i].layer->frame();
        slots_[i].layer->setFrame(
            ui::Rect{lf.origin.x * r, keysTop(), lf.size.width * r, bounds().size.height * relKeysHeight_});
    }
    virtualCenterX_ = maxVirtualCenterX_ - u * octaveWidth_;
    virtualCenterChanged();
    setNeedsDisplay();
}

// Refits the lit layers to the view's present height; their place and width along the keyboard
// stay.
void KeyboardView::adaptLayer() {
    for (size_t i = 0; i < kSlots; ++i) {
        if (!slots_[i].layer) continue;
        ui::Rect f = slots_[i].layer->frame();
        slots_[i].layer->setFrame(ui::Rect{f.origin.x, keysTop(), f.size.width, bounds().size.height * relKeysHeight_});
    }
}

int32_t KeyboardView::calcKeyForPoint(float x, float y, float* velocity) const {
    const float h = bounds().size.height;
    // A finger that slid off the view plays the key at its edge.
    const float fe = whiteKeyWidth_ > 0.0f ? x / whiteKeyWidth_ : 0.0f;
    const int32_t e = std::clamp(truncToInt(fe), 0, kWhiteKeys - 1);
    const int32_t f = floorMod(e, 7);
    // The extra 12 makes key 0 the leftmost one at the low end, where octaveDelta_ is -1. With no
    // shift, white key 9 is an E: 4 + 12 * 1 + 12 = 28.
    const int32_t base = kWhiteSemitone[static_cast<size_t>(f)] + 12 * (octaveDelta_ + e / 7) + 12;
    int32_t key = base;
    const float keysHeight = h * relKeysHeight_;
    // 0 at the top of the keys and 1 at the bottom; without a height the point counts as the
    // bottom.
    float g = keysHeight > 0.0f ? (y - h * (1.0f - relKeysHeight_)) / keysHeight : 1.0f;
    bool black = false;
    if (g < kBlackZone) {
        // At 1.9 white keys a is 0.9 on the D, above its 0.825, so key 14 becomes 15, the D#.
        const float a = fe - static_cast<float>(e);
        if (a < kLowerThreshold[static_cast<size_t>(f)]) {
            key = base - 1;
            black = true;
        } else if (a > kUpperThreshold[static_cast<size_t>(f)]) {
            key = base + 1;
            black = true;
        }
    }
    if (velocity != nullptr) {
        if (!useVelocity_) {
            *velocity = kFixedTouchVelocity;
        } else {
            // Stretches the shorter black key to the full range, so its lower end plays as loud as
            // a white key's.
            if (black) g /= kBlackZone;
            // Written as a negated test so that a value that is not a number also becomes 0.01.
            // Halfway down, 0.5 * 0.5 * 1.15 gives 0.2875; full velocity is reached at about 0.93.
            if (!(g > 0.01f)) g = 0.01f;
            *velocity = std::min(g * g * 1.15f, 1.0f);
        }
    }
    return key;
}

// --- Drawing and touches ------------------------------------------------------------------

void KeyboardView::draw(ui::DrawContext& ctx, const ui::Rect& /*dirty*/) {
    if (!keysImage_) return;
    const ui::Rect b = bounds();
    // Only the plain keys are drawn here; pressed ones are layers on top.
    ctx.drawImage(*keysImage_, ui::Rect{b.origin.x, b.origin.y + keysTop(), b.size.width, b.size.height * relKeysHeight_});
}

void KeyboardView::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& /*event*/) {
    // One reading for the whole list, so the notes of a chord share their time.
    const int64_t t = now();
    for (const ui::Touch* touch : touches) {
        const ui::Point p = touch->location(this);
        // A touch above the keys gets no slot, so its later moves and its end are passed over too.
        if (p.y < keysTop()) continue;
        float velocity = 0.0f;
        const int32_t k = calcKeyForPoint(p.x, p.y, &velocity);
        pressKey(k, velocity, p, touch, t, KeySource::Screen);
    }
}

void KeyboardView::touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& /*event*/) {
    for (const ui::Touch* touch : touches) {
        const int32_t slot = keys_.slotOfTouch(touch);
        if (slot < 0) continue;
        movedIdx(slot, touch->previousLocation(this), touch->location(this), touch);
    }
}

void KeyboardView::movedIdx(int32_t slot, ui::Point from, ui::Point to, const ui::Touch* touch) {
    const int64_t t = now();
    AudioRack& r = rack();
    // Vertical movement drives the expression parameter, whether the finger then slides or
    // scrolls. y grows downwards, so moving up by half of kExpressionPoints adds 0.5.
    if (expressionParamIdx_ >= 0 && to.y != from.y) {
        const int32_t instrument = getInstrument();
        float v = r.getParam({expressionParamIdx_, expressionGroupIdx_, instrument});
        if (!std::isfinite(v)) v = 0.0f;  // a value from a program may be anything
        v = std::clamp(v - (to.y - from.y) / kExpressionPoints, 0.0f, 1.0f);
        r.setParam({expressionParamIdx_, expressionGroupIdx_, instrument}, v);
    }
    SlotView& view = slots_[static_cast<size_t>(slot)];
    // On a locked keyboard the finger slides from key to key; otherwise it scrolls.
    if (locked_) {
        float velocity = 0.0f;
        const int32_t k = calcKeyForPoint(to.x, to.y, &velocity);
        // Movement within one key must not strike it again.
        if (k == keys_.slot(slot).note - kTransposition) return;
        // The new key first, so the slide never leaves a gap; when no slot is free the finger
        // keeps its key.
        press(k, velocity, to, touch, t, KeySource::Screen, slot);
        return;
    }
    keys_.fingerMoved(slot);
    float dx = 0.0f;
    if (view.pos != kScrollingPos) {
        // Measured from where the finger went down, not from the last event, so a slow drag adds
        // up until it passes the threshold.
        dx = to.x - view.pos;
        const int32_t whole = truncToInt(dx);
        if (whole >= -kScrollThreshold && whole <= kScrollThreshold) return;
        // From now on this finger scrolls by the step of each event, even back near its start,
        // until a new press sets pos again.
        view.pos = kScrollingPos;
    } else {
        dx = to.x - from.x;
    }
    virtualCenterX_ += dx;
    virtualCenterChanged();
}

void KeyboardView::endTouches(const ui::TouchList& touches) {
    for (const ui::Touch* touch : touches) {
        if (keys_.slotOfTouch(touch) < 0) continue;
        KeyPressModel::Request request;
        request.kind = KeyPressModel::Request::Kind::Release;
        request.touch = touch;
        request.time = now();
        request.source = KeySource::Screen;
        // Only the slots the decision names as freed go dark, so a key that the model keeps held
        // stays lit.
        unlight(play(request));
    }
}

void KeyboardView::touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& /*event*/) { endTouches(touches); }

void KeyboardView::touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& /*event*/) {
    // A cancelled touch releases like a lifted finger; otherwise its slot would stay taken.
    endTouches(touches);
}

}  // namespace orvo::app
