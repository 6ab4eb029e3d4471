// The six sub-pages of the settings screen.
//
// Pitch: the master tuning (a setting, 415..466 Hz) and the unison of the current program (count
// 1..4, detune, delay and pan 0..10). Perf: the parameters of the four performance knobs
// (settings). Wheels: the modulation wheel's target and the pitch-bend interval (program). XY:
// the pad's two targets (program). Env: the four envelope slopes (program). MIDI: the receive
// channel, the controller numbers of the knobs and the pad's axes, and MIDI through (settings).
// Values read from the settings or a program are limited to their ranges before they are shown
// or stepped. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/DigiButton.h"
#include "app/DigiSelect.h"
#include "app/SettingsSubviewController.h"

namespace orvo::app {

class PitchSettingsViewController final : public SettingsSubviewController {
public:
    // The four unison settings of voice parameters 61..64.
    enum class Unison { Count, Detune, Delay, Pan };
    static constexpr int32_t kUnisonSettings = 4;

    PitchSettingsViewController() : SettingsSubviewController("PitchSettingsView") {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // The stored tuning applied; the buttons titled; the program's unison shown.
    void viewDidLoad() override;

    // Applies the tuning to the rack, shows it and stores it.
    void updateTuning();
    void incTuning();
    void decTuning();
    // One step of a unison setting within its bounds (nothing at a bound), written to the program.
    void stepUnison(Unison which, bool up);
    // Reads the program's unison back.
    void updateController() override;

    int32_t tuning() const { return tuning_; }
    int32_t unison(Unison which) const { return values_[static_cast<size_t>(which)]; }
    DigiButton* tuningLabel() const { return tuningLabel_.get(); }
    DigiButton* incTuningButton() const { return incTuningButton_.get(); }
    DigiButton* decTuningButton() const { return decTuningButton_.get(); }
    DigiButton* label(Unison which) const { return labels_[static_cast<size_t>(which)].get(); }
    DigiButton* incButton(Unison which) const { return incButtons_[static_cast<size_t>(which)].get(); }
    DigiButton* decButton(Unison which) const { return decButtons_[static_cast<size_t>(which)].get(); }

private:
    void showUnison(Unison which);

    std::shared_ptr<DigiButton> incTuningButton_;
    std::shared_ptr<DigiButton> decTuningButton_;
    std::shared_ptr<DigiButton> tuningLabel_;
    int32_t tuning_ = 440;
    std::array<std::shared_ptr<DigiButton>, kUnisonSettings> incButtons_{};
    std::array<std::shared_ptr<DigiButton>, kUnisonSettings> decButtons_{};
    std::array<std::shared_ptr<DigiButton>, kUnisonSettings> labels_{};
    std::array<int32_t, kUnisonSettings> values_{1, 0, 0, 0};
};

class PerfSettingsViewController final : public SettingsPickerPage {
public:
    static constexpr int32_t kKnobs = 4;

    PerfSettingsViewController() : SettingsPickerPage("PerfSettingsView") {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    // Opens the picker for knob n (1..4) on its stored assignment.
    void perf(int32_t n);
    // ItemSelectTarget
    void select(bool ok, int item, ItemSelectViewController* controller) override;
    // The buttons show the stored assignments.
    void updateController() override;

    int32_t perfIdx() const { return perfIdx_; }
    DigiButton* perfButton(int32_t n) const;
    DigiButton* perfLabel(int32_t n) const;

private:
    void showAssignment(int32_t n);

    std::array<std::shared_ptr<DigiButton>, kKnobs> perfButtons_{};
    std::array<std::shared_ptr<DigiButton>, kKnobs> perfLabels_{};
    int32_t perfIdx_ = 1;
};

class WheelsSettingsViewController final : public SettingsPickerPage {
public:
    static constexpr int32_t kBendSlot = 0;  // the pitch-bend interval's control

    WheelsSettingsViewController() : SettingsPickerPage("WheelsSettingsView") {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    void wheel();
    void select(bool ok, int item, ItemSelectViewController* controller) override;
    // The pitch-bend interval and the wheel's target from the program.
    void updateController() override;

    DigiButton* wheelButton() const { return wheelButton_.get(); }
    DigiButton* wheelLabel() const { return wheelLabel_.get(); }

private:
    std::shared_ptr<DigiButton> wheelButton_;
    std::shared_ptr<DigiButton> wheelLabel_;
};

class XYSettingsViewController final : public SettingsPickerPage {
public:
    XYSettingsViewController() : SettingsPickerPage("XYSettingsView") {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    void xParam();
    void yParam();
    void select(bool ok, int item, ItemSelectViewController* controller) override;
    // The two targets from the program.
    void updateController() override;

    int32_t xyIdx() const { return xyIdx_; }
    DigiButton* xButton() const { return xButton_.get(); }
    DigiButton* yButton() const { return yButton_.get(); }

private:
    void openAxis(int32_t axis);

    std::shared_ptr<DigiButton> xButton_;
    std::shared_ptr<DigiButton> yButton_;
    std::shared_ptr<DigiButton> xLabel_;
    std::shared_ptr<DigiButton> yLabel_;
    int32_t xyIdx_ = 1;  // 1 the X axis, 2 the Y axis
};

class EnvSettingsViewController final : public SettingsSubviewController {
public:
    static constexpr int32_t kEnvelopes = 4;

    EnvSettingsViewController() : SettingsSubviewController("EnvSettingsView") {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;
    void updateController() override;

    DigiButton* envLabel(int32_t n) const;

private:
    std::array<std::shared_ptr<DigiButton>, kEnvelopes> envLabels_{};
};

class MidiSettingsViewController final : public SettingsSubviewController, public DigiSelectTarget {
public:
    // The selectors: the channel, then the controllers of knobs 1..4, X and Y.
    static constexpr int32_t kSelects = 7;
    static constexpr int32_t kChannelSelect = 0;

    MidiSettingsViewController() : SettingsSubviewController("MidiSettingsView") {}
    ~MidiSettingsViewController() override;

    void declareConnections(ui::InterfaceConnections& connections) override;
    void viewDidLoad() override;

    // DigiSelectTarget
    std::string getValueString(DigiSelect* sender) override;
    void incValue(DigiSelect* sender) override;
    void decValue(DigiSelect* sender) override;
    void didSelect(DigiSelect* sender) override {}

    // Flips MIDI through and stores it.
    void through();
    void updateController() override;

    DigiSelect* select(int32_t i) const;
    DigiButton* throughButton() const { return throughButton_.get(); }

private:
    // The selector's index, or -1 for another.
    int32_t indexOf(const DigiSelect* sender) const;
    void step(DigiSelect* sender, bool up);

    std::array<std::shared_ptr<DigiSelect>, kSelects> selects_{};
    std::shared_ptr<DigiButton> throughButton_;
};

}  // namespace orvo::app
