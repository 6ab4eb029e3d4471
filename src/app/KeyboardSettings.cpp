// The on-screen keyboards' settings: registration, reading into a keyboard, storing changes.
#include "app/KeyboardSettings.h"

#include "app/KeyboardView.h"
#include "platform/base/UserDefaults.h"

namespace orvo::app {

// Carries the keyboards' settings between the user defaults and a KeyboardView, with the key names
// taken from the view class. A change is made on the keyboard first and stored after it.
void KeyboardSettings::registerDefaults() {
    defaults_.registerDefaults({{KeyboardView::kKeyboardSizeKey, PlistValue(int32_t{1})},
                                {KeyboardView::kUseVelocityKey, PlistValue("YES")},
                                {KeyboardView::kKeyboardLockKey, PlistValue("NO")},
                                {KeyboardView::kScrollPositionKey, PlistValue(2.0f)},
                                {KeyboardView::kDualScrollPositionKey, PlistValue(3.0f)}});
}

void KeyboardSettings::applyTo(KeyboardView& keyboard) const {
    // Sets only the starting step; the frame takes its width from it in awakeFromInterface().
    keyboard.setStartWidthIdx(defaults_.getInt(KeyboardView::kKeyboardSizeKey));
    keyboard.setStartScrollOctaves(defaults_.getFloat(keyboard.getDefaultScrollName()));
    keyboard.setUseVelocity(defaults_.getBool(KeyboardView::kUseVelocityKey));
    keyboard.setLocked(defaults_.getBool(KeyboardView::kKeyboardLockKey));
}

void KeyboardSettings::setLocked(KeyboardView& keyboard, bool locked) {
    keyboard.setLocked(locked);
    defaults_.setBool(KeyboardView::kKeyboardLockKey, locked);
}

void KeyboardSettings::setUseVelocity(KeyboardView& keyboard, bool use) {
    keyboard.setUseVelocity(use);
    defaults_.setBool(KeyboardView::kUseVelocityKey, use);
}

void KeyboardSettings::increaseWidth(KeyboardView& keyboard) {
    keyboard.increaseWidth();
    // Read back after the step, because the keyboard wraps from its last width to the first.
    defaults_.setInt(KeyboardView::kKeyboardSizeKey, keyboard.keyboardWidthIdx());
}

void KeyboardSettings::saveScrollPosition(const KeyboardView& keyboard) {
    // Before the layout is known scrollPosition() answers 0, which would overwrite the stored
    // position.
    if (keyboard.octaveWidth() > 0.0f) defaults_.setFloat(keyboard.getDefaultScrollName(), keyboard.scrollPosition());
}

}  // namespace orvo::app
