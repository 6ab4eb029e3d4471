// The synth editor's sections and its page table: which page each section shows at each index,
// from which interface file and on which background; and the editor's button images. Plain
// constants, so that the artwork generator draws every image they name.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orvo::app {

// The section buttons of the editor frame; Lfo and Env exist on the tablet only.
enum class EditSection { Osc, Filter, Amp, Mod, Lfo, Env };
inline constexpr size_t kEditSectionCount = 6;

struct EditSectionRow {
    EditSection section;
    const char* outlet;       // the button in the interface file
    const char* action;       // what the button sends
    const char* tabletTitle;  // the button's title on a tablet (a phone's follows the page)
    bool tabletOnly;
};

inline constexpr std::array<EditSectionRow, kEditSectionCount> kEditSections{{
    {EditSection::Osc, "oscButton", "showOsc", "  Osc", false},
    {EditSection::Filter, "filterButton", "showFilter", "  Filt", false},
    {EditSection::Amp, "ampButton", "showAmp", "  Eff", false},
    {EditSection::Mod, "modButton", "showMod", "  Mod", false},
    {EditSection::Lfo, "lfoButton", "showLfo", "  Lfo", true},
    {EditSection::Env, "envButton", "showEnv", "  Env", true},
}};

// The editor's buttons, selected and plain: a phone's, a tablet's.
inline constexpr const char* kEditButtonOnPhone = "edit_on.png";
inline constexpr const char* kEditButtonOffPhone = "edit_off.png";
inline constexpr const char* kEditButtonOnTablet = "menu_button_on_blue.png";
inline constexpr const char* kEditButtonOffTablet = "menu_button_off_blue.png";

struct EditPage {
    EditSection section;
    int32_t index;              // from 1
    const char* className;      // the page's controller class in the interface registry
    const char* interfaceFile;  // its view ("-iPad" is looked for first on a tablet)
    const char* phoneTitle;     // the section button's title on a phone while the page shows
    const char* phoneBack;      // background on a phone (480 x 320, the main view's); null: none
    const char* tabletBack;     // on a tablet (1024 x 768 where it ends in "-iPad", else the phone's)
};

// One page class may serve two sections (the tablet's LFO and envelope sections reuse pages of
// the modulation section); the frame keeps one page per class.
inline constexpr std::array<EditPage, 16> kEditPages{{
    {EditSection::Osc, 1, "OscViewController1", "OscView1", "  Osc1", "back_osc1.png", "back_osc1-iPad.png"},
    {EditSection::Osc, 2, "OscViewController2", "OscView2", "  Osc2", "back_osc2.png", "back_osc2-iPad.png"},
    {EditSection::Filter, 1, "FilterViewController1", "FilterView1", "  Filt1", "back_filter1.png",
     "back_filter1-iPad.png"},
    {EditSection::Filter, 2, "FilterViewController2", "FilterView2", "  Filt2", "back_filter2.png",
     "back_filter2-iPad.png"},
    {EditSection::Amp, 1, "AmpViewController", "AmpView", "  Amp1", "back_amp.png", "back_amp.png"},
    {EditSection::Amp, 2, "EffectViewController1", "EffectView1", "  Eff1", "back_effect1.png",
     "back_effect1-iPad.png"},
    {EditSection::Amp, 3, "EffectDigiViewController", "EffectDigiView", "  Eff2", "back_digi.png",
     "back_digi-iPad.png"},
    {EditSection::Mod, 1, "ModViewController1", "ModView1", "  Mod1", "back_mod1.png", "back_mod1.png"},
    {EditSection::Mod, 2, "ModViewController2", "ModView2", "  Mod2", "back_mod2.png", "back_mod2.png"},
    {EditSection::Mod, 3, "ModViewController3", "ModView3", "  Mod3", "back_mod3.png", "back_mod3.png"},
    {EditSection::Mod, 4, "ModViewController4", "ModView4", "  Mod4", "back_mod4.png", "back_mod4-iPad.png"},
    {EditSection::Mod, 5, "MatrixViewController", "MatrixView", "  Matrix", "back_digi.png", "back_digi-iPad.png"},
    {EditSection::Lfo, 1, "ModViewController1", "ModView1", nullptr, nullptr, "back_mod1-iPad.png"},
    {EditSection::Lfo, 2, "ModViewController2", "ModView2", nullptr, nullptr, "back_mod2-iPad.png"},
    {EditSection::Env, 1, "EnvViewController", "EnvView", nullptr, nullptr, "back_env-iPad.png"},
    {EditSection::Env, 2, "ModViewController3", "ModView3", nullptr, nullptr, "back_mod3-iPad.png"},
}};

// The save page, which the Save button shows in the frame (no section of its own); it lies on
// the digital pages' background.
inline constexpr const char* kSavePageClass = "SaveViewController";
inline constexpr const char* kSavePageFile = "SaveView";
inline constexpr const char* kSavePagePhoneBack = "back_digi.png";
inline constexpr const char* kSavePageTabletBack = "back_digi-iPad.png";

// The row of section s at index, or null when the table has none.
constexpr const EditPage* findEditPage(EditSection s, int32_t index) {
    for (const EditPage& p : kEditPages)
        if (p.section == s && p.index == index) return &p;
    return nullptr;
}

// How many pages section s has (a phone's index wraps after the last).
constexpr int32_t editPageCount(EditSection s) {
    int32_t n = 0;
    for (const EditPage& p : kEditPages) n += p.section == s ? 1 : 0;
    return n;
}

constexpr const EditSectionRow& editSectionRow(EditSection s) { return kEditSections[static_cast<size_t>(s)]; }

}  // namespace orvo::app
