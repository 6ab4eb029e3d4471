// The on-screen keyboards' settings in the user defaults: the screen holding the keyboards reads
// them into a keyboard before it loads and stores what the user changes.
#pragma once

namespace orvo {
class UserDefaults;
}

namespace orvo::app {

class KeyboardView;

class KeyboardSettings {
public:
    explicit KeyboardSettings(UserDefaults& defaults) : defaults_(defaults) {}

    // Registers the settings with their starting values.
    void registerDefaults();
    // Gives keyboard its stored width step, scroll position, velocity and lock; before it loads.
    void applyTo(KeyboardView& keyboard) const;

    // The user's changes: made on the keyboard and stored.
    void setLocked(KeyboardView& keyboard, bool locked);
    void setUseVelocity(KeyboardView& keyboard, bool use);
    void increaseWidth(KeyboardView& keyboard);
    // Stores the keyboard's scroll position under its own name (the dual keyboard keeps its own).
    void saveScrollPosition(const KeyboardView& keyboard);

private:
    UserDefaults& defaults_;
};

}  // namespace orvo::app
