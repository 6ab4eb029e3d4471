// The settings sub-pages' base: the assignable parameters, checked targets, stored settings and
// the shared picker.
#include "app/SettingsSubviewController.h"

#include <algorithm>

#include "app/MainSettings.h"
#include "app/MainViewController.h"
#include "app/SettingsViewController.h"
#include "engine/synth/ProgramLayout.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/AudioRack.h"
#include "host/rack/ParamReference.h"
#include "platform/base/UserDefaults.h"

namespace orvo::app {

// Items 0..8 are the amplifier's and the master effects', the rest the voice's.
const std::array<int32_t, kPerfParamTableSize> OVperfParamIdx{
    140, 141, 7,  2,  3,  12, 13, 14, 15, 1,  4,  7,  11, 13, 12, 14, 15, 16, 21, 24, 25, 29,
    30,  31,  32, 33, 34, 35, 39, 40, 41, 42, 43, 44, 45, 48, 50, 51, 52, 53, 55, 58, 0,  0};
// Read in step with OVperfParamIdx, because a parameter number alone is ambiguous: item 2 is
// parameter 7 of group 1, while item 11 is parameter 7 of group 0. An entry added to one table
// must be added to the other at the same place.
const std::array<int32_t, kPerfParamTableSize> OVperfGroupIdx{
    0, 0, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

int32_t SettingsSubviewController::findParamIdx(int32_t param, int32_t group) {
    // The bound leaves out the two filler entries. With the full table size, (0, 0) would match
    // item 42, which entryOf refuses. Both numbers must match: (12, 0) passes over item 5, which
    // is (12, 1), and gives 14.
    for (int32_t i = 0; i < kPerfParamCount; ++i) {
        const auto s = static_cast<size_t>(i);
        if (OVperfParamIdx[s] == param && OVperfGroupIdx[s] == group) return i;
    }
    // Item 0 is also the answer for a real match, (140, 0), so the result alone does not tell a
    // caller whether the pair was found.
    return 0;
}

const char* SettingsSubviewController::keyOf(int32_t param, int32_t group) const {
    // The group is tested first, so groupParamCount is asked only about the two groups a target
    // may name, and the rack only about an index inside its group.
    const bool valid = (group == kVoiceGroup || group == kMasterGroup) && param >= 0 && param < groupParamCount(group);
    if (!valid || rack() == nullptr) return kNoTarget;
    const char* key = rack()->getName({param, group, currentInstrument()});
    return key != nullptr ? key : kNoTarget;
}

std::optional<CodedParamRef> SettingsSubviewController::storedTarget(int32_t param) const {
    // Without a rack voiceParam gives 0, and that 0 is decoded like any stored value.
    return decodeValidParamRef(voiceParam(param));
}

const char* SettingsSubviewController::keyOfStoredTarget(int32_t param) const {
    const std::optional<CodedParamRef> ref = storedTarget(param);
    return ref ? keyOf(ref->index, ref->group) : kNoTarget;
}

UserDefaults* SettingsSubviewController::defaults() const {
    // A main controller of another type fails the cast and is treated like a missing one: the
    // shared settings are used.
    if (auto* main = dynamic_cast<MainViewController*>(mainViewController())) return &main->defaults();
    return UserDefaults::shared();
}

void SettingsSubviewController::storeInt(const char* key, int32_t value) {
    UserDefaults* d = defaults();
    if (d == nullptr) return;
    d->setInt(key, value);
    d->save();
}

void SettingsSubviewController::storeBool(const char* key, bool value) {
    UserDefaults* d = defaults();
    if (d == nullptr) return;
    d->setBool(key, value);
    d->save();
}

int32_t SettingsSubviewController::controllerNumber(const char* key) const {
    const UserDefaults* d = defaults();
    return d != nullptr ? readController(*d, key) : 0;
}

void SettingsSubviewController::refreshMappings() {
    // The main controller is asked for a second interface it may also implement. The handler's
    // argument-free overload is used when either that interface or the rack is missing.
    auto* settings = dynamic_cast<MidiMappingSettings*>(mainViewController());
    if (settings != nullptr && rack() != nullptr)
        OrvoMidiHandler::refreshMappings(*rack(), *settings);
    else
        OrvoMidiHandler::refreshMappings();
}

void SettingsSubviewController::updateMainScreen() {
    // The refresh comes back down to the shown settings page, so a page that called this from its
    // own updateController would be entered again.
    if (BaseViewController* main = mainViewController()) main->updateController();
}

float SettingsSubviewController::voiceParam(int32_t param) const {
    return rack() != nullptr ? rack()->getParam({param, kVoiceGroup, currentInstrument()}) : 0.0f;
}

void SettingsSubviewController::setVoiceParam(int32_t param, float value) {
    if (rack() != nullptr) rack()->setParam({param, kVoiceGroup, currentInstrument()}, value);
}

// ---- the picker pages

SettingsPickerPage::~SettingsPickerPage() {
    // The picker's view may outlive the page in a view tree: it must not call back.
    if (itemSelectViewController_) itemSelectViewController_->setTarget(nullptr);
}

const char* SettingsPickerPage::getTitleForItem(int item, ItemSelectViewController*) {
    const std::optional<CodedParamRef> entry = entryOf(item);
    // Null means the item lies outside the table. An item inside it whose key cannot be found
    // gives kNoTarget instead.
    return entry ? keyOf(entry->index, entry->group) : nullptr;
}

std::optional<CodedParamRef> SettingsPickerPage::entryOf(int item) {
    if (item < 0 || item >= kPerfParamCount) return std::nullopt;
    const auto s = static_cast<size_t>(item);
    return CodedParamRef{OVperfParamIdx[s], OVperfGroupIdx[s]};
}

void SettingsPickerPage::showPerfSelectView(const std::string& title, int32_t item, std::vector<ui::View*> hidden) {
    // The steps below resize the page and read its superview, so a page without a loaded view
    // opens nothing.
    if (!isViewLoaded()) return;
    if (!itemSelectViewController_) {
        itemSelectViewController_ = std::make_shared<ItemSelectViewController>();
        itemSelectViewController_->view();
        itemSelectViewController_->setTarget(this);
        itemSelectViewController_->setItemCount(kPerfParamCount);
    }
    ui::View& page = *view();
    // Hiding and saving happen only on the way from closed to open. A second call while open would
    // otherwise save the covering frame as the one to return to and lose the list of hidden views;
    // it only changes the title and item.
    if (!pickerOpen_) {
        hiddenByPicker_.clear();
        for (ui::View* v : hidden) {
            // A view the page had already hidden is not recorded, so closePicker does not reveal
            // it. Recorded views are plain pointers and must live until the picker closes.
            if (v == nullptr || v->isHidden()) continue;
            v->setHidden(true);
            hiddenByPicker_.push_back(v);
        }
        // The picker is taller than a sub-page: the page covers the settings screen meanwhile.
        frameBeforePicker_ = page.frame();
        const ui::View* screen = page.superview();
        // Without a superview the page keeps its bottom edge: a page at y 49 with height 200 gets
        // height 249 once its top moves to 0.
        const float height = screen != nullptr ? screen->bounds().size.height : page.frame().maxY();
        page.setFrame({frameBeforePicker_.origin.x, 0.0f, frameBeforePicker_.size.width, height});
        if (settingsViewController() != nullptr) settingsViewController()->setMenuHidden(true);
        pickerOpen_ = true;
    }
    const std::shared_ptr<ui::View>& v = itemSelectViewController_->view();
    const ui::Rect f = v->frame();
    // Centred across the page: a picker 400 wide on a page 480 wide starts at x 40. A picker wider
    // than the page starts at 0, so its left edge stays in view.
    v->setFrame({std::max(0.0f, (page.bounds().size.width - f.size.width) / 2.0f), kPickerY, f.size.width,
                 f.size.height});
    itemSelectViewController_->setTitle(title, item);
    page.addSubview(v);
}

void SettingsPickerPage::closePicker() {
    // A close without an open picker must stop here: frameBeforePicker_ would be empty or left
    // from an earlier opening, and the page would jump to it.
    if (!pickerOpen_) return;
    pickerOpen_ = false;
    for (ui::View* v : hiddenByPicker_) v->setHidden(false);
    hiddenByPicker_.clear();
    if (isViewLoaded()) view()->setFrame(frameBeforePicker_);
    if (settingsViewController() != nullptr) settingsViewController()->setMenuHidden(false);
}

}  // namespace orvo::app
