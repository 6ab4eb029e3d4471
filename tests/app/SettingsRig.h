// The settings pages' tests' rig: the prepared main screen with its real rack and factory bank
// (tests/app/MainScreenRig.h) showing the settings screen, with the platform MIDI handler on the
// fake MIDI service and one keyboard source connected to it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "app/MainScreenRig.h"
#include "app/SettingsPages.h"
#include "app/SettingsViewController.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/midi/OrvoMidiHandler.h"
#include "host/midi/CoreMidiHandler.h"
#include "host/midi/MidiHandler.h"
#include "platform/midi/FakeMidiService.h"

namespace orvo::app {

class SettingsRig : public MainScreenRig {
public:
    explicit SettingsRig(ui::Idiom idiom = ui::Idiom::Phone, std::function<void(UserDefaults&)> settings = nullptr,
                         float scale = 1.0f)
        : MainScreenRig(idiom, 1000, std::move(settings), scale) {
        midi = std::make_unique<FakeMidiService>(loop);
        keyboard = midi->addSource("Keys");
        handler = std::make_unique<CoreMidiHandler>(nullptr, *midi, rack, [this] { return audio.currentSampleTime(); });
        MidiHandler::addHandler(handler.get());
    }
    ~SettingsRig() {
        midi.reset();  // the service before its handler
        MidiHandler::removeHandler(handler.get());
        handler.reset();
    }

    // The settings screen, shown from the main menu.
    SettingsViewController& settings() {
        main->showSettingsView(nullptr);
        auto* s = dynamic_cast<SettingsViewController*>(main->screen(Screen::Settings));
        if (s == nullptr) {
            ADD_FAILURE() << "the settings screen is not made";
            static SettingsViewController none;
            return none;
        }
        return *s;
    }
    // A sub-page, shown through its menu button.
    template <class Page>
    Page& page(int32_t item) {
        SettingsViewController& s = settings();
        tap(s.menuButton(item));
        auto* p = dynamic_cast<Page*>(s.lastViewController());
        if (p == nullptr) {
            ADD_FAILURE() << "menu item " << item << " shows no page of its kind";
            static Page none;
            return none;
        }
        return *p;
    }

    // Presses a view as a finger would (down and up at its centre).
    void tap(const ui::View* v) {
        ASSERT_NE(v, nullptr);
        ASSERT_FALSE(v->isHidden());
        ui.tap(test::UiHarness::centerOf(*v));
    }
    // Chooses item of the open picker (its page first), then OK or Cancel.
    void choose(SettingsPickerPage& page, int item, bool ok) {
        ItemSelectViewController* picker = page.itemSelectViewController();
        ASSERT_NE(picker, nullptr);
        const int perPage = ItemSelectViewController::kItemsPerPage;
        tap(picker->pageButton(item / perPage).get());
        tap(picker->itemButton(item % perPage).get());
        tap(ok ? picker->okButton().get() : picker->cancelButton().get());
    }

    // The wheel and the pad move what a new program's defaults name (the factory programs name
    // their own targets), and the controller map follows.
    void useDefaultTargets() {
        for (int32_t p : {kVoiceParamWheelParam, kVoiceParamXParam, kVoiceParamYParam})
            setVoice(p, rack.getDefaultValue({p, kVoiceGroup, 0}));
        OrvoMidiHandler::refreshMappings(rack, *main);
    }

    float voice(int32_t p) const { return rack.getParam({p, kVoiceGroup, 0}); }
    void setVoice(int32_t p, float v) { rack.setParam({p, kVoiceGroup, 0}, v); }

    // Sends controller cc with value from the keyboard source and lets the render hook apply it.
    void sendController(int32_t cc, int32_t value) {
        ASSERT_TRUE(midi->inject(keyboard, std::vector<uint8_t>{0xB0, static_cast<uint8_t>(cc), static_cast<uint8_t>(value)}));
        bool applied = false;
        for (int i = 0; i < 10 && !applied; ++i) applied = MidiHandler::loopWork(rack);
        EXPECT_TRUE(applied);
    }

    std::unique_ptr<FakeMidiService> midi;
    MidiEndpoint keyboard = kNoMidiEndpoint;
    std::unique_ptr<CoreMidiHandler> handler;
};

}  // namespace orvo::app
