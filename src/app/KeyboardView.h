// The piano keyboard played with the fingers: 77 keys (MIDI notes 36 to 112) in a view wider
// than the screen, scrolled by whole octaves and by dragging.
//
// How it works: the view always holds 31 white keys; scrolling moves the view inside its
// superview, and once it has moved a whole octave past either end it jumps back by an octave
// and shifts its key numbering instead (octaveDelta -1, 0 or +1), so a short view shows the
// whole range. Which keys are held, by which finger, latched or replaced is the key model's
// (KeyPressModel, played through AudioRack::playKeyRequest); the view keeps per slot the
// finger's start position and the highlight layer that lights the key. The highlight layers
// (20 per pitch class) are made at load and only moved and attached by a press. Keys from
// another thread (MIDI input) are decided and played at once but leave the view alone: the main
// thread's syncHighlights then lights and puts out what the key model holds. The settings
// (width, scroll position, velocity, lock) are given by the screen that owns them
// (KeyboardSettings), through the setters, before the view loads.
#pragma once

#include <array>
#include <atomic>
#include <bitset>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/KVTView.h"
#include "app/KeyboardDelegate.h"
#include "app/KeyboardViewListener.h"
#include "host/rack/KeyPressModel.h"
#include "host/rack/KeySource.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/Image.h"
#include "platform/ui/Layer.h"
#include "platform/ui/Touch.h"

namespace orvo {
class AudioRack;
}

namespace orvo::app {

class KeyboardView : public KVTView, public ui::InterfaceAwake {
public:
    using SampleClock = std::function<int64_t()>;

    static constexpr int32_t kSlots = KeyPressModel::kSlots;
    static constexpr int32_t kWhiteKeys = 31;          // white keys the view always holds
    static constexpr int32_t kLayersPerClass = 20;     // highlight layers per pitch class
    static constexpr int32_t kTransposition = 36;      // MIDI note of view key 0
    static constexpr int32_t kCountKeys = 77;          // notes 36..112
    static constexpr int32_t kWidthSteps = 4;
    static constexpr float kPhoneKeysHeight = 0.87179f;  // share of the height the keys take on a phone
    static constexpr float kBlackZone = 0.666f;        // depth where the black keys end
    static constexpr float kScrollingPos = 1e9f;       // slot pos once its finger scrolls the keyboard
    static constexpr int32_t kScrollThreshold = 49;    // points a finger may wander before it scrolls
    static constexpr float kExpressionPoints = 200.0f; // upward points that move the expression 0 -> 1
    static constexpr float kDefaultVelocity = 0.75f;   // programmatic presses
    static constexpr float kFixedTouchVelocity = 0.646875f;  // 0.75 through the velocity curve

    // The names the keyboard's settings are stored under (by KeyboardSettings).
    static constexpr const char* kKeyboardSizeKey = "Keyboard Size";
    static constexpr const char* kUseVelocityKey = "Use Velocity";
    static constexpr const char* kKeyboardLockKey = "Keyboard Lock";
    static constexpr const char* kScrollPositionKey = "Keyboard Scroll Position";
    static constexpr const char* kDualScrollPositionKey = "Dual Keyboard Scroll Position";

    // One held key, as the view shows it.
    struct KeyDown {
        float pos = 0.0f;                  // x of the press; kScrollingPos once it scrolls
        std::shared_ptr<ui::Layer> layer;  // highlight shown for it, or null
        int32_t keyNumber = 0;             // view key: MIDI note - 36
        bool holdRelease = false;          // lifting this finger releases a latched key
    };

    explicit KeyboardView(const ui::Rect& frame = {});
    // A keyboard playing on rack, its sample time read from clock.
    KeyboardView(const ui::Rect& frame, AudioRack& rack, SampleClock clock);
    ~KeyboardView() override;

    // Where the keys are played and the sample time comes from; both are needed before the
    // first key (registerKeyboardClasses gives them to the keyboards that interface files make).
    void setRack(AudioRack* rack) { rack_ = rack; }
    void setSampleClock(SampleClock clock) { clock_ = std::move(clock); }

    // Loads the keyboard: width, images, scroll position, layers. Needs the superview.
    void awakeFromInterface() override;

    // The name of the setting that keeps this keyboard's scroll position.
    virtual const char* getDefaultScrollName() const { return kScrollPositionKey; }
    // The width step (limited to the table) and the scroll position in octaves from the left
    // end (0..10; any other value is 0) that the next load starts with.
    void setStartWidthIdx(int32_t step);
    void setStartScrollOctaves(float octaves) { startScrollOctaves_ = octaves; }
    // The scroll position, in octaves from the left end (what setStartScrollOctaves takes).
    float scrollPosition() const;

    bool isLocked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }
    // Read by MIDI input on its thread too.
    bool useVelocity() const { return useVelocity_.load(std::memory_order_relaxed); }
    void setUseVelocity(bool use) { useVelocity_.store(use, std::memory_order_relaxed); }
    // Whether the black-key zone keeps the white key's area between the black keys: always so
    // (calcKeyForPoint's thresholds); kept as a property for the screens that read it.
    bool useWhiteBetweenBlack() const { return useWhiteBetweenBlack_; }
    void setUseWhiteBetweenBlack(bool use) { useWhiteBetweenBlack_ = use; }
    bool isHold() const { return keys_.isHold(); }
    // Switching hold off while on releases every key first (from the screen).
    void setHold(bool hold);
    int32_t expressionParamIdx() const { return expressionParamIdx_; }
    void setExpressionParamIdx(int32_t idx) { expressionParamIdx_ = idx; }
    int32_t expressionGroupIdx() const { return expressionGroupIdx_; }
    void setExpressionGroupIdx(int32_t idx) { expressionGroupIdx_ = idx; }
    KeyboardViewListener* listener() const { return listener_; }
    void setListener(KeyboardViewListener* listener) { listener_ = listener; }
    KeyboardDelegate* delegate() const { return delegate_; }
    void setDelegate(KeyboardDelegate* delegate) { delegate_ = delegate; }
    float getVirtualCenter() const { return virtualCenterX_; }
    void setVirtualCenter(float x);

    // Asked of the delegate; 0 (and logged) without one.
    int32_t getInstrument();
    int32_t getPerformerIdx();

    // Programmatic keys, by MIDI note.
    void pressKey(int32_t note, KeySource source);
    void pressKey(int32_t note, float velocity, int64_t time, KeySource source);
    void releaseKey(int32_t note, KeySource source);
    void releaseKey(int32_t note, int64_t time, KeySource source);
    // The same from a thread other than the main one, whose caller keeps the keyboard in its
    // place (the main screen's keyboards' lock): the key sounds or ends at once at time, and the
    // highlights are left for syncHighlights.
    void pressKeyUnlit(int32_t note, float velocity, int64_t time, KeySource source);
    void releaseKeyUnlit(int32_t note, int64_t time, KeySource source);
    // Main thread: lights every held key that shows no highlight and puts out the highlights of
    // keys let go of since (after keys played from another thread).
    void syncHighlights();

    // Slot operations. pressKey answers the slot, or -1 when none is free or the note is not a
    // MIDI note (nothing sounds then).
    int32_t pressKey(int32_t viewKey, float velocity, std::optional<ui::Point> pos, const ui::Touch* touch,
                     int64_t time, KeySource source);
    void upForDownIndex(int32_t slot, KeySource source);
    void upForDownIndex(int32_t slot, int64_t time, KeySource source);
    int32_t keyDownIdxForKey(int32_t note) const { return keys_.slotOfNote(note); }
    bool isKeyDown(int32_t note) const;
    int32_t getLowestKeyDownNumber() const { return keys_.lowestNote(); }
    void allKeysOffSource(KeySource source);
    int32_t countKeysDown() const { return keys_.countKeysDown(); }
    KeyDown keyDown(int32_t slot) const;

    // Scrolling.
    void scrollOctaves(float octaves);  // positive shows higher keys
    void scrollOctInc();
    void scrollOctDec();
    void scrollToLowestKeyDown();
    void increaseWidth();
    void virtualCenterChanged();
    void calcDimensions();
    void adaptLayer();

    // The view key under (x, y) in the view's coordinates, and its velocity when asked.
    int32_t calcKeyForPoint(float x, float y, float* velocity = nullptr) const;

    // Read-outs of the geometry.
    float whiteKeyWidth() const { return whiteKeyWidth_; }
    float octaveWidth() const { return octaveWidth_; }
    float relKeysHeight() const { return relKeysHeight_; }
    int32_t octaveDelta() const { return octaveDelta_; }
    int32_t keyboardWidthIdx() const { return keyboardWidthIdx_; }
    float minVirtualCenterX() const { return minVirtualCenterX_; }
    float maxVirtualCenterX() const { return maxVirtualCenterX_; }
    // View widths in points of the device kind's table.
    static float keyboardWidth(bool tablet, int32_t step);

    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;
    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesMoved(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesEnded(const ui::TouchList& touches, const ui::TouchEvent& event) override;
    void touchesCancelled(const ui::TouchList& touches, const ui::TouchEvent& event) override;

protected:
    int64_t now() const;
    void movedIdx(int32_t slot, ui::Point from, ui::Point to, const ui::Touch* touch);

private:
    // What the view keeps of a slot.
    struct SlotView {
        float pos = 0.0f;                  // KeyDown::pos
        std::shared_ptr<ui::Layer> layer;  // highlight shown for it, or null
        int32_t litKey = -1;               // the view key layer shows
    };

    int32_t press(int32_t viewKey, float velocity, std::optional<ui::Point> pos, const ui::Touch* touch, int64_t time,
                  KeySource source, int32_t slideFrom);
    KeyPressModel::Request pressRequest(int32_t viewKey, float velocity, const ui::Touch* touch, int64_t time,
                                        KeySource source, int32_t slideFrom);
    KeyPressModel::Request releaseRequest(int32_t note, int64_t time, KeySource source) const;
    // Plays request through the rack, with this keyboard's performer and instrument.
    KeyPressModel::Decision play(KeyPressModel::Request request);
    // Puts out the highlights of the slots decision let go of.
    void unlight(const KeyPressModel::Decision& decision);
    // Puts out slot's highlight unless a slot of held shows the same layer (all 20 of its
    // class were shown).
    void putOut(size_t slot, const std::bitset<kSlots>& held);
    void endTouches(const ui::TouchList& touches);
    void lightKey(SlotView& view, int32_t viewKey);
    void buildLayers();
    float keysTop() const;
    float superviewWidth() const;
    AudioRack& rack();

    ui::ImagePtr keysImage_;
    ui::ImagePtr keysDownImage_;
    float whiteKeyWidth_ = 0.0f;
    float octaveWidth_ = 0.0f;
    float relKeysHeight_ = 1.0f;
    int32_t octaveDelta_ = 0;
    int32_t keyboardWidthIdx_ = 1;
    float virtualCenterX_ = 0.0f;
    float minVirtualCenterX_ = 0.0f;
    float maxVirtualCenterX_ = 0.0f;
    float minCenterX_ = 0.0f;
    float maxCenterX_ = 0.0f;
    float startScrollOctaves_ = 0.0f;
    KeyPressModel keys_;
    std::array<SlotView, kSlots> slots_{};
    std::array<std::array<std::shared_ptr<ui::Layer>, kLayersPerClass>, 12> downLayer_{};
    bool useWhiteBetweenBlack_ = true;
    std::atomic<bool> useVelocity_{true};
    bool locked_ = false;
    AudioRack* rack_ = nullptr;
    SampleClock clock_;
    int32_t expressionParamIdx_ = -1;
    int32_t expressionGroupIdx_ = 0;
    KeyboardViewListener* listener_ = nullptr;
    KeyboardDelegate* delegate_ = nullptr;
};

using KeyboardViewPtr = std::shared_ptr<KeyboardView>;

}  // namespace orvo::app
