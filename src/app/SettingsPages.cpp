// The settings screen's six sub-pages.
#include "app/SettingsPages.h"

#include <algorithm>
#include <cmath>

#include "app/MainSettings.h"
#include "engine/core/SaturatingIndex.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/midi/MidiHandler.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/base/UserDefaults.h"

namespace orvo::app {

namespace {

// A label of the digital look: text only, no panel.
void makeLabel(DigiButton* label, const char* text, bool centred) {
    // An outlet that was not connected is null, so these helpers accept null and each page can
    // style its controls without testing them first.
    if (label == nullptr) return;
    // A null text leaves the title alone, for labels whose text is set by an update method.
    if (text != nullptr) label->setDigiTitle(text);
    label->setHasFrame(false);
    label->setCentered(centred);
}

void makeSign(DigiButton* button, const char* sign) {
    if (button == nullptr) return;
    button->setDigiTitle(sign);
    button->setCentered(true);
}

void setTitle(DigiButton* button, const std::string& text) {
    if (button != nullptr) button->setDigiTitleFromString(text);
}

// ---- Pitch

using Unison = PitchSettingsViewController::Unison;

// One unison setting: its voice parameter, its bounds and how its integer is stored and shown.
struct UnisonRow {
    const char* name;  // the outlets' and actions' middle part ("incUniDetuneButton", "decUniDetune")
    int32_t param;
    int32_t lo;
    int32_t hi;
};

// The rows must stand in the order of the Unison enumerators, because rowOf() and the loops use
// the enumerator's value as the index.
constexpr std::array<UnisonRow, PitchSettingsViewController::kUnisonSettings> kUnison{{
    {"Unisono", kVoiceParamUnisono, 1, 4},
    {"UniDetune", kVoiceParamUnisonoDetune, 0, 10},
    {"UniDelay", kVoiceParamUnisonoDelay, 0, 10},
    {"UniPan", kVoiceParamUnisonoPan, 0, 10},
}};

const UnisonRow& rowOf(Unison which) { return kUnison[static_cast<size_t>(which)]; }

// The program's value as the page's integer (single-precision, truncated), limited to the row's
// bounds: a program from outside may hold any value.
int32_t unisonFromParam(Unison which, float p) {
    const UnisonRow& row = rowOf(which);
    // The count is stored in thirds, and the extra 0.01 keeps rounding from losing a step: 2/3
    // gives about 3.01, so 3. The others are tenths and rely on the product being rounded to
    // float: 0.7f * 10 is slightly below 7 but rounds to 7.0f, whereas in double it would truncate
    // to 6.
    const int32_t n = which == Unison::Count ? truncToInt(p * 3.0f + 1.01f) : truncToInt(p * 10.0f);
    // For example a stored detune of 1.5 gives 15 and is shown as 10.
    return std::clamp(n, row.lo, row.hi);
}

// The inverse of unisonFromParam() for integers within the bounds: a count of 3 is written as 2/3,
// a count of 4 as 1.0 and a detune of 7 as 0.7. Change both together, or a step will not read back
// as the number it wrote.
float unisonToParam(Unison which, int32_t n) {
    return which == Unison::Count ? static_cast<float>(n - 1) / 3.0f : static_cast<float>(n) / 10.0f;
}

std::string unisonText(Unison which, int32_t n) {
    switch (which) {
        // A count of 1 is a single voice, so it is shown as off and not as a number.
        case Unison::Count: return n < 2 ? "Unisono OFF" : "Unisono " + std::to_string(n);
        case Unison::Detune: return "Detune " + std::to_string(n);
        case Unison::Delay: return "Delay " + std::to_string(n);
        case Unison::Pan: return "Pan " + std::to_string(n);
    }
    return {};
}

}  // namespace

void PitchSettingsViewController::declareConnections(ui::InterfaceConnections& c) {
    SettingsSubviewController::declareConnections(c);
    c.outlet("incTuningButton", incTuningButton_);
    c.outlet("decTuningButton", decTuningButton_);
    c.outlet("tuningLabel", tuningLabel_);
    c.action("incTuning", [this](ui::Control&) { incTuning(); });
    c.action("decTuning", [this](ui::Control&) { decTuning(); });
    // The names are put together from the row, so they must match the interface file letter for
    // letter. "UniDetune" gives the outlets "incUniDetuneButton", "decUniDetuneButton" and
    // "uniDetuneLabel" and the actions "incUniDetune" and "decUniDetune".
    for (int32_t i = 0; i < kUnisonSettings; ++i) {
        const auto s = static_cast<size_t>(i);
        const std::string name = kUnison[s].name;
        const auto which = static_cast<Unison>(i);
        c.outlet("inc" + name + "Button", incButtons_[s]);
        c.outlet("dec" + name + "Button", decButtons_[s]);
        // Dropping the first three letters turns "UniPan" into "uniPanLabel". "Unisono" needs its
        // own case, as the same cut would give "unisonoLabel" only by way of "sono" and a doubled
        // prefix rule.
        c.outlet((name == "Unisono" ? "unisono" : "uni" + name.substr(3)) + "Label", labels_[s]);
        // The setting is captured by value because the action runs long after the loop has ended.
        c.action("inc" + name, [this, which](ui::Control&) { stepUnison(which, true); });
        c.action("dec" + name, [this, which](ui::Control&) { stepUnison(which, false); });
    }
}

void PitchSettingsViewController::viewDidLoad() {
    SettingsSubviewController::viewDidLoad();
    const UserDefaults* d = defaults();
    // Without settings the page starts from the default tuning. updateTuning() then sends the
    // value to the rack as well, so opening the page also applies the tuning.
    tuning_ = d != nullptr ? readTuningHz(*d) : static_cast<int32_t>(kDefaultTuning);
    updateTuning();
    makeSign(incTuningButton_.get(), "+");
    makeSign(decTuningButton_.get(), "-");
    makeLabel(tuningLabel_.get(), nullptr, false);
    for (size_t i = 0; i < kUnison.size(); ++i) {
        makeSign(incButtons_[i].get(), "+");
        makeSign(decButtons_[i].get(), "-");
        // No text is given here; updateController() below fills these labels from the program.
        makeLabel(labels_[i].get(), nullptr, true);
    }
    updateController();
}

// The one place where a tuning change takes effect: rack, label and setting all get the value of
// tuning_, so whoever changes tuning_ must call this afterwards. A missing rack skips only the
// first of the three.
void PitchSettingsViewController::updateTuning() {
    if (rack() != nullptr) rack()->setMasterTuning(static_cast<float>(tuning_));
    setTitle(tuningLabel_.get(), "Tuning " + std::to_string(tuning_) + " Hz");
    storeInt(kTuning440Key, tuning_);
}

void PitchSettingsViewController::incTuning() {
    // The upper bound can be reached but not passed: 465 becomes 466, and 466 stays. The update
    // below runs in either case and simply applies the same value again.
    if (tuning_ <= static_cast<int32_t>(kMaxTuning) - 1) ++tuning_;
    updateTuning();
}

void PitchSettingsViewController::decTuning() {
    if (tuning_ >= static_cast<int32_t>(kMinTuning) + 1) --tuning_;
    updateTuning();
}

void PitchSettingsViewController::stepUnison(Unison which, bool up) {
    const UnisonRow& row = rowOf(which);
    // The step starts from the integer last shown, not from the raw parameter, so values between
    // steps snap to the grid: a detune of 0.37 is shown as 3, and one step up writes 0.4.
    const int32_t n = values_[static_cast<size_t>(which)];
    if (up ? n > row.hi - 1 : n < row.lo + 1) return;
    setVoiceParam(row.param, unisonToParam(which, up ? n + 1 : n - 1));
    // The value is read back from the program and not just assumed. A count going from 2 to 3 is
    // written as 2/3, read as 3.01 and shown as 3.
    updateController();
}

void PitchSettingsViewController::showUnison(Unison which) {
    const auto s = static_cast<size_t>(which);
    // values_ is refreshed together with the label, since stepUnison() takes it as its starting
    // point.
    values_[s] = unisonFromParam(which, voiceParam(kUnison[s].param));
    setTitle(labels_[s].get(), unisonText(which, values_[s]));
}

void PitchSettingsViewController::updateController() {
    SettingsSubviewController::updateController();
    for (int32_t i = 0; i < kUnisonSettings; ++i) showUnison(static_cast<Unison>(i));
}

// ---- Perf

void PerfSettingsViewController::declareConnections(ui::InterfaceConnections& c) {
    SettingsPickerPage::declareConnections(c);
    // Knobs are numbered from 1 in the names and in the methods' arguments, but from 0 in the
    // arrays and the tables of keys.
    for (int32_t n = 1; n <= kKnobs; ++n) {
        const auto s = static_cast<size_t>(n - 1);
        const std::string k = std::to_string(n);
        c.outlet("perf" + k + "Button", perfButtons_[s]);
        c.outlet("perf" + k + "Label", perfLabels_[s]);
        c.action("perf" + k, [this, n](ui::Control&) { perf(n); });
    }
}

void PerfSettingsViewController::viewDidLoad() {
    SettingsPickerPage::viewDidLoad();
    for (int32_t n = 1; n <= kKnobs; ++n) {
        makeLabel(perfLabel(n), ("Perf Param " + std::to_string(n) + ":").c_str(), false);
        if (DigiButton* b = perfButton(n)) b->setCentered(true);
        showAssignment(n);
    }
}

DigiButton* PerfSettingsViewController::perfButton(int32_t n) const {
    // A number outside 1..4 gives null, as does an outlet that is not connected, so callers test
    // the result.
    return n >= 1 && n <= kKnobs ? perfButtons_[static_cast<size_t>(n - 1)].get() : nullptr;
}

DigiButton* PerfSettingsViewController::perfLabel(int32_t n) const {
    return n >= 1 && n <= kKnobs ? perfLabels_[static_cast<size_t>(n - 1)].get() : nullptr;
}

// Expects n in 1..4, since the key tables are indexed without a check. An assignment is a
// parameter and group pair, and the two are looked up together.
void PerfSettingsViewController::showAssignment(int32_t n) {
    const UserDefaults* d = defaults();
    const auto s = static_cast<size_t>(n - 1);
    const char* key = d != nullptr ? keyOf(d->getInt(kPerformanceParameterKeys[s]), d->getInt(kPerformanceGroupKeys[s]))
                                   : kNoTarget;
    if (DigiButton* b = perfButton(n)) b->setDigiTitle(key);
}

void PerfSettingsViewController::perf(int32_t n) {
    if (n < 1 || n > kKnobs) return;
    // The picker's answer carries only the chosen item, so select() relies on this to know which
    // knob it is for.
    perfIdx_ = n;
    const UserDefaults* d = defaults();
    const auto s = static_cast<size_t>(n - 1);
    // The picker opens on the knob's present assignment, or on the first item when there are no
    // settings.
    const int32_t item =
        d != nullptr ? findParamIdx(d->getInt(kPerformanceParameterKeys[s]), d->getInt(kPerformanceGroupKeys[s])) : 0;
    std::vector<ui::View*> hidden;
    for (int32_t k = 1; k <= kKnobs; ++k) {
        hidden.push_back(perfButton(k));
        hidden.push_back(perfLabel(k));
    }
    showPerfSelectView("Set Param " + std::to_string(n) + ":", item, std::move(hidden));
}

void PerfSettingsViewController::select(bool ok, int item, ItemSelectViewController*) {
    // The picker is closed before anything else, so it also goes away when the user cancels or the
    // item has no entry; nothing is stored in those cases.
    closePicker();
    const std::optional<CodedParamRef> entry = entryOf(item);
    if (!ok || !entry) return;
    const auto s = static_cast<size_t>(perfIdx_ - 1);
    storeInt(kPerformanceParameterKeys[s], entry->index);
    storeInt(kPerformanceGroupKeys[s], entry->group);
    showAssignment(perfIdx_);
    // The knob's controller number comes from the MIDI page's setting. Storing alone would not
    // redirect incoming controller messages, so the mapping is made here as well.
    MidiHandler::enableMapping(controllerNumber(kPerformanceControllerKeys[s]), entry->index, entry->group);
    updateMainScreen();
}

void PerfSettingsViewController::updateController() {
    SettingsPickerPage::updateController();
    for (int32_t n = 1; n <= kKnobs; ++n) showAssignment(n);
}

// ---- Wheels

void WheelsSettingsViewController::declareConnections(ui::InterfaceConnections& c) {
    SettingsPickerPage::declareConnections(c);
    c.outlet("wheelButton", wheelButton_);
    c.outlet("wheelLabel", wheelLabel_);
    c.action("wheel", [this](ui::Control&) { wheel(); });
}

void WheelsSettingsViewController::viewDidLoad() {
    SettingsPickerPage::viewDidLoad();
    makeLabel(wheelLabel_.get(), "Wheel Param:", false);
    // The slot is tied to its parameter before updateController() below, which refreshes the
    // controls from the program.
    setControlIdx(kBendSlot, kVoiceParamPitchBendInterval, kVoiceGroup, kCurrentInstrument);
    if (wheelButton_) wheelButton_->setCentered(true);
    updateController();
}

void WheelsSettingsViewController::wheel() {
    const std::optional<CodedParamRef> target = storedTarget(kVoiceParamWheelParam);
    // A program without a wheel target opens the picker on its first item. The bend control is
    // listed too, so that it is hidden along with the button and the label.
    showPerfSelectView("Set Wheel Param", target ? findParamIdx(target->index, target->group) : 0,
                       {wheelButton_.get(), wheelLabel_.get(), control(kBendSlot)});
}

void WheelsSettingsViewController::select(bool ok, int item, ItemSelectViewController*) {
    closePicker();
    const std::optional<CodedParamRef> entry = entryOf(item);
    if (!ok || !entry) return;
    // Unlike a performance knob's assignment, this target belongs to the program: index and group
    // are packed into one voice parameter instead of two settings.
    setVoiceParam(kVoiceParamWheelParam, encodeParamRef(entry->index, entry->group));
    if (wheelButton_) wheelButton_->setDigiTitle(keyOf(entry->index, entry->group));
    // The wheel has a fixed controller number, so no setting is consulted here.
    MidiHandler::enableMapping(OrvoMidiHandler::kWheelController, entry->index, entry->group);
    updateMainScreen();
}

void WheelsSettingsViewController::updateController() {
    SettingsPickerPage::updateController();
    updateGuiFromParams();
    if (wheelButton_) wheelButton_->setDigiTitle(keyOfStoredTarget(kVoiceParamWheelParam));
}

// ---- XY

void XYSettingsViewController::declareConnections(ui::InterfaceConnections& c) {
    SettingsPickerPage::declareConnections(c);
    c.outlet("xButton", xButton_);
    c.outlet("yButton", yButton_);
    c.outlet("xLabel", xLabel_);
    c.outlet("yLabel", yLabel_);
    c.action("xParam", [this](ui::Control&) { xParam(); });
    c.action("yParam", [this](ui::Control&) { yParam(); });
}

void XYSettingsViewController::viewDidLoad() {
    SettingsPickerPage::viewDidLoad();
    makeLabel(xLabel_.get(), "X Param:", false);
    makeLabel(yLabel_.get(), "Y Param:", false);
    if (xButton_) xButton_->setCentered(true);
    if (yButton_) yButton_->setCentered(true);
    updateController();
}

void XYSettingsViewController::xParam() { openAxis(1); }

void XYSettingsViewController::yParam() { openAxis(2); }

void XYSettingsViewController::openAxis(int32_t axis) {
    // Remembered for select(), which uses it to pick the parameter, the button and the controller
    // number.
    xyIdx_ = axis;
    const std::optional<CodedParamRef> target = storedTarget(axis == 1 ? kVoiceParamXParam : kVoiceParamYParam);
    showPerfSelectView(axis == 1 ? "Set X Param:" : "Set Y Param:",
                       target ? findParamIdx(target->index, target->group) : 0,
                       {xButton_.get(), yButton_.get(), xLabel_.get(), yLabel_.get()});
}

void XYSettingsViewController::select(bool ok, int item, ItemSelectViewController*) {
    closePicker();
    const std::optional<CodedParamRef> entry = entryOf(item);
    if (!ok || !entry) return;
    // All three choices below follow from this one flag, so the target, the title and the mapping
    // stay on the same axis.
    const bool x = xyIdx_ == 1;
    setVoiceParam(x ? kVoiceParamXParam : kVoiceParamYParam, encodeParamRef(entry->index, entry->group));
    if (DigiButton* b = x ? xButton_.get() : yButton_.get()) b->setDigiTitle(keyOf(entry->index, entry->group));
    // The target lives in the program, but the controller number that drives it is a setting
    // shared by all programs.
    MidiHandler::enableMapping(controllerNumber(x ? kXControllerKey : kYControllerKey), entry->index, entry->group);
    updateMainScreen();
}

void XYSettingsViewController::updateController() {
    SettingsPickerPage::updateController();
    if (xButton_) xButton_->setDigiTitle(keyOfStoredTarget(kVoiceParamXParam));
    if (yButton_) yButton_->setDigiTitle(keyOfStoredTarget(kVoiceParamYParam));
}

// ---- Env

void EnvSettingsViewController::declareConnections(ui::InterfaceConnections& c) {
    SettingsSubviewController::declareConnections(c);
    for (int32_t n = 1; n <= kEnvelopes; ++n)
        c.outlet("env" + std::to_string(n) + "Label", envLabels_[static_cast<size_t>(n - 1)]);
}

void EnvSettingsViewController::viewDidLoad() {
    SettingsSubviewController::viewDidLoad();
    for (int32_t n = 1; n <= kEnvelopes; ++n) {
        makeLabel(envLabel(n), ("Env" + std::to_string(n) + " Slope:").c_str(), false);
        // Relies on the four slope parameters being consecutive: envelope 3 uses slot 2 and
        // kVoiceParamEnv1Slope + 2.
        setControlIdx(n - 1, kVoiceParamEnv1Slope + n - 1, kVoiceGroup, kCurrentInstrument);
    }
    updateController();
}

DigiButton* EnvSettingsViewController::envLabel(int32_t n) const {
    return n >= 1 && n <= kEnvelopes ? envLabels_[static_cast<size_t>(n - 1)].get() : nullptr;
}

void EnvSettingsViewController::updateController() {
    SettingsSubviewController::updateController();
    updateGuiFromParams();
}

// ---- MIDI

namespace {

// The selectors after the channel's: their outlet, their caption and the setting they step.
struct ControllerSelect {
    const char* outlet;
    const char* caption;
    const char* key;
};

// Entry i - 1 belongs to selector i, so selector 5 is X. The keys are the ones the Perf and XY
// pages read when they map a new target, so a number changed here is used there too.
constexpr std::array<ControllerSelect, MidiSettingsViewController::kSelects - 1> kControllerSelects{{
    {"perf1Select", "Perf1", kPerformanceControllerKeys[0]},
    {"perf2Select", "Perf2", kPerformanceControllerKeys[1]},
    {"perf3Select", "Perf3", kPerformanceControllerKeys[2]},
    {"perf4Select", "Perf4", kPerformanceControllerKeys[3]},
    {"xSelect", "X", kXControllerKey},
    {"ySelect", "Y", kYControllerKey},
}};

// Valid for 1..6 only. Selector 0 is the channel and has no row, so callers deal with
// kChannelSelect first.
const ControllerSelect& controllerSelect(int32_t i) { return kControllerSelects[static_cast<size_t>(i - 1)]; }

}  // namespace

MidiSettingsViewController::~MidiSettingsViewController() {
    // The selectors are shared and may outlive this page, while their target is a plain pointer to
    // it. Clearing it keeps a late call from reaching a destroyed page.
    for (const auto& s : selects_)
        if (s) s->setTarget(nullptr);
}

void MidiSettingsViewController::declareConnections(ui::InterfaceConnections& c) {
    SettingsSubviewController::declareConnections(c);
    c.outlet("channelSelect", selects_[kChannelSelect]);
    for (int32_t i = 1; i < kSelects; ++i) c.outlet(controllerSelect(i).outlet, selects_[static_cast<size_t>(i)]);
    c.outlet("throughButton", throughButton_);
    c.action("through", [this](ui::Control&) { through(); });
}

void MidiSettingsViewController::viewDidLoad() {
    SettingsSubviewController::viewDidLoad();
    for (int32_t i = 0; i < kSelects; ++i) {
        DigiSelect* s = select(i);
        if (s == nullptr) continue;
        // The target is set before updateController() refreshes the labels, because their text
        // comes from this page's getValueString().
        s->setTarget(this);
        s->setRepeat(i != kChannelSelect);
    }
    if (throughButton_) throughButton_->setCentered(true);
    updateController();
}

DigiSelect* MidiSettingsViewController::select(int32_t i) const {
    return i >= 0 && i < kSelects ? selects_[static_cast<size_t>(i)].get() : nullptr;
}

int32_t MidiSettingsViewController::indexOf(const DigiSelect* sender) const {
    for (int32_t i = 0; i < kSelects; ++i)
        if (sender != nullptr && select(i) == sender) return i;
    return -1;
}

std::string MidiSettingsViewController::getValueString(DigiSelect* sender) {
    const int32_t i = indexOf(sender);
    const UserDefaults* d = defaults();
    if (i < 0 || d == nullptr) return {};
    if (i == kChannelSelect) {
        const int32_t channel = readMidiChannel(*d);
        // Channel 0 stands for all channels. The controller selectors below read like "C16 :
        // Perf1".
        return channel == 0 ? "Omni" : "Channel " + std::to_string(channel);
    }
    const ControllerSelect& s = controllerSelect(i);
    return "C" + std::to_string(readController(*d, s.key)) + " : " + s.caption;
}

void MidiSettingsViewController::incValue(DigiSelect* sender) { step(sender, true); }

void MidiSettingsViewController::decValue(DigiSelect* sender) { step(sender, false); }

void MidiSettingsViewController::step(DigiSelect* sender, bool up) {
    const int32_t i = indexOf(sender);
    const UserDefaults* d = defaults();
    if (i < 0 || d == nullptr) return;
    if (i == kChannelSelect) {
        const int32_t c = readMidiChannel(*d);
        // Both ends hold without wrapping: a step down from channel 1 gives 0, which is Omni, and
        // a further one stays there.
        const int32_t channel = up ? std::min(kMaxMidiChannel, c + 1) : std::max(0, c - 1);
        storeInt(kMidiChannelKey, channel);
        applyMidiChannel(channel);
        return;
    }
    const char* key = controllerSelect(i).key;
    const int32_t k = readController(*d, key);
    // The old number is released before refreshMappings() runs. Done afterwards, it could remove a
    // mapping just made, for example when another selector uses the same number or the value was
    // already at its bound.
    MidiHandler::disableMapping(k);
    storeInt(key, up ? std::min(kMaxSettingsController, k + 1) : std::max(0, k - 1));
    refreshMappings();
}

void MidiSettingsViewController::through() {
    if (rack() == nullptr) return;
    rack()->setMidiThrough(!rack()->midiThrough());
    // The state is read back from the rack, so the setting and the title follow what the rack
    // reports.
    storeBool(kMidiThroughKey, rack()->midiThrough());
    updateController();
}

void MidiSettingsViewController::updateController() {
    SettingsSubviewController::updateController();
    for (const auto& s : selects_)
        if (s) s->updateLabel();
    // Without a rack there is no state to show, and the button keeps its title.
    if (throughButton_ && rack() != nullptr)
        throughButton_->setDigiTitleFromString(std::string("MIDI Through ") + (rack()->midiThrough() ? "ON" : "OFF"));
}

}  // namespace orvo::app
