// The base of the settings screen's sub-pages: the table of assignable parameters, the checked
// reads of targets and settings, the writes of settings, and the picker the assignment pages share.
//
// How it works: a target is shown by its file key only when it names a parameter of the voice or
// master group (a stored or decoded reference from outside may name none; it shows kNoTarget and
// opens the picker on item 0). Settings are read through the main screen's checked reads and
// stored at once, the settings file written with them. A picker page makes its picker once; while
// it is open the page covers the whole settings screen (the picker is taller than a sub-page), its
// own controls and the screen's menu hidden, and OK or Cancel brings them back. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/ElementViewController.h"
#include "app/ItemSelectViewController.h"
#include "engine/core/AudioParam.h"

namespace orvo {
class UserDefaults;
}

namespace orvo::app {

class SettingsViewController;

// The parameters the performance knobs, the wheel and the pad's axes may move: picker item i is
// parameter OVperfParamIdx[i] of group OVperfGroupIdx[i]; the last two entries are unused.
inline constexpr int32_t kPerfParamTableSize = 44;
inline constexpr int32_t kPerfParamCount = 42;
extern const std::array<int32_t, kPerfParamTableSize> OVperfParamIdx;
extern const std::array<int32_t, kPerfParamTableSize> OVperfGroupIdx;

class SettingsSubviewController : public ElementViewController {
public:
    static constexpr const char* kNoTarget = "—";  // a target that names no parameter

    using ElementViewController::ElementViewController;

    // The first picker item 0..41 whose entry is (param, group); 0 when none is.
    static int32_t findParamIdx(int32_t param, int32_t group);

    // The settings screen showing this page (its menu hides while a picker is open); not owned.
    void setSettingsViewController(SettingsViewController* settings) { settings_ = settings; }

    // The file key of (param, group) for the current instrument; kNoTarget unless it names a
    // parameter of the voice or master group.
    const char* keyOf(int32_t param, int32_t group) const;
    // The parameter a coded reference in voice parameter param of the current instrument names,
    // when it names one of groups 0 and 1.
    std::optional<CodedParamRef> storedTarget(int32_t param) const;
    // Its key, or kNoTarget.
    const char* keyOfStoredTarget(int32_t param) const;

protected:
    // The settings of the main screen; the process's when there is no main screen; null when
    // there are none.
    UserDefaults* defaults() const;
    // Stores value under key and writes the settings file (nothing without settings).
    void storeInt(const char* key, int32_t value);
    void storeBool(const char* key, bool value);
    // The controller number under key, limited as the controller map reads it.
    int32_t controllerNumber(const char* key) const;
    // The controller map rebuilt from the settings and the current program.
    void refreshMappings();
    // The main screen refreshes its screens (the knobs and the pad follow new assignments).
    void updateMainScreen();
    // A voice parameter of the current instrument.
    float voiceParam(int32_t param) const;
    void setVoiceParam(int32_t param, float value);

    SettingsViewController* settingsViewController() const { return settings_; }

private:
    SettingsViewController* settings_ = nullptr;
};

// A sub-page that assigns parameters through the picker (performance knobs, wheel, pad).
class SettingsPickerPage : public SettingsSubviewController, public ItemSelectTarget {
public:
    static constexpr float kPickerY = -8.0f;  // the picker's top above the covered screen's top

    using SettingsSubviewController::SettingsSubviewController;
    ~SettingsPickerPage() override;

    // ItemSelectTarget: the file key of table entry item for the current instrument.
    const char* getTitleForItem(int item, ItemSelectViewController* controller) override;

    ItemSelectViewController* itemSelectViewController() const { return itemSelectViewController_.get(); }
    bool isPickerOpen() const { return pickerOpen_; }

protected:
    // Opens the picker (made on first use with the table's items) titled title on item, hiding
    // hidden (the page's own buttons and labels) and the settings screen's menu.
    void showPerfSelectView(const std::string& title, int32_t item, std::vector<ui::View*> hidden);
    // Shows again what the picker hid and gives the page its place back.
    void closePicker();
    // The table entry of a chosen item, or none for an item outside the table.
    static std::optional<CodedParamRef> entryOf(int item);

private:
    std::shared_ptr<ItemSelectViewController> itemSelectViewController_;
    std::vector<ui::View*> hiddenByPicker_;
    ui::Rect frameBeforePicker_;
    bool pickerOpen_ = false;
};

}  // namespace orvo::app
