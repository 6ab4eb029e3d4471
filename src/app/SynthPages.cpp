// The synth editor's pages: their binding tables and the second filter page's cutoff knob.
#include "app/SynthPages.h"

#include "engine/mod/OVSynthParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/rack/AudioRack.h"

namespace orvo::app {

namespace {

using Bindings = SynthPageController::Bindings;

// A slot bound to voice parameter p, and an empty one.
constexpr SynthPageSlot v(int32_t p) { return {p, kVoiceGroup}; }
// viewDidLoad skips a slot with this parameter, so the group here is just a filler.
constexpr SynthPageSlot kEmpty{ElementViewController::kUnbound, kVoiceGroup};

// Slots 0..4 are the page's upper row, 5..9 its lower one.
constexpr Bindings kOsc1{v(kVoiceParamOsc1Wave),  v(kVoiceParamOsc1Pitch),  v(kVoiceParamOsc1PW),
                         v(kVoiceParamOscFM),     v(kVoiceParamOscMix),     v(kVoiceParamOsc2Wave),
                         v(kVoiceParamOsc2Pitch), v(kVoiceParamOsc2Detune), v(kVoiceParamOscRing),
                         v(kVoiceParamNoiseVol)};

// Both rows have the same order, oscillator 3 above oscillator 4: slot 2 is Osc3Pitch and slot 7,
// five further on, is Osc4Pitch.
constexpr Bindings kOsc2{v(kVoiceParamOsc3OnOff),  v(kVoiceParamOsc3Wave),   v(kVoiceParamOsc3Pitch),
                         v(kVoiceParamOsc3Detune), v(kVoiceParamOsc3Volume), v(kVoiceParamOsc4OnOff),
                         v(kVoiceParamOsc4Wave),   v(kVoiceParamOsc4Pitch),  v(kVoiceParamOsc4Detune),
                         v(kVoiceParamOsc4Volume)};

// Slots 5..9 hold the same parameters as slots 5..9 of kEnv, so the two pages edit the same
// values.
constexpr Bindings kFilter1{v(kVoiceParamVcfCutOff),   v(kVoiceParamVcfResonance), v(kVoiceParamVcfType),
                            v(kVoiceParamVcfKeytrack), v(kVoiceParamVcfVelocity),  v(kVoiceParamEnv2Attack),
                            v(kVoiceParamEnv2Decay),   v(kVoiceParamEnv2Sustain),  v(kVoiceParamEnv2Release),
                            v(kVoiceParamVcfEnvelope)};

// Slot 0 as loaded; FilterViewController2 rebinds it by the sync switch.
constexpr Bindings kFilter2{v(kVoiceParamVcf2CutOff),   v(kVoiceParamVcf2Resonance), v(kVoiceParamVcf2Type),
                            v(kVoiceParamVcf2Keytrack), v(kVoiceParamVcf2Velocity),  v(kVoiceParamFilterMode),
                            v(kVoiceParamFilterPan),    v(kVoiceParamCutoffSync),    v(kVoiceParamVcf2Envelope),
                            v(kVoiceParamVcf2Envelope3)};

// Slots 5..9 are the parameters kEnv has in slots 0..4. The two empty slots keep this group in the
// lower row; dropping them would shift it onto other controls.
constexpr Bindings kAmp{v(kVoiceParamSynthVolume),
                        v(kVoiceParamSynthPan),
                        v(kVoiceParamGlide),
                        kEmpty,
                        kEmpty,
                        v(kVoiceParamEnv1Attack),
                        v(kVoiceParamEnv1Decay),
                        v(kVoiceParamEnv1Sustain),
                        v(kVoiceParamEnv1Release),
                        v(kVoiceParamEnv1VeloAttack)};

// A slot number picks the control on the page, so reordering entries moves a parameter to another
// knob or switch.
constexpr Bindings kMod1{v(kVoiceParamLfo1Frequence), v(kVoiceParamLfo1Wave),      v(kVoiceParamLfo1Osc1Mod),
                         v(kVoiceParamLfo1Osc2Mod),   v(kVoiceParamLfo1PW1Mod),    v(kVoiceParamLfo1Delay),
                         v(kVoiceParamLfo1Sync),      v(kVoiceParamLfo1CutOffMod), v(kVoiceParamLfo1AmpMod),
                         v(kVoiceParamLfo1PanMod)};

// Not a copy of the first LFO's layout: slot 6 is Lfo2Keymod here but Lfo1Sync in kMod1.
constexpr Bindings kMod2{v(kVoiceParamLfo2Frequence), v(kVoiceParamLfo2Wave),     v(kVoiceParamLfo2Osc12Mod),
                         v(kVoiceParamLfo2FMMod),     v(kVoiceParamLfo2RingMod),  v(kVoiceParamLfo2Delay),
                         v(kVoiceParamLfo2Keymod),    v(kVoiceParamLfo2NoiseMod), v(kVoiceParamLfo2OscMixMod),
                         v(kVoiceParamLfo2CutOffMod)};

// The upper row holds what envelope 3 modulates, the lower row its stages, in the same order as
// the lower row of kAmp.
constexpr Bindings kMod3{v(kVoiceParamEnv3Osc1Mod),   v(kVoiceParamEnv3Osc2Mod), v(kVoiceParamEnv3NoiseMod),
                         v(kVoiceParamEnv3FMMod),     v(kVoiceParamEnv3RingMod), v(kVoiceParamEnv3Attack),
                         v(kVoiceParamEnv3Decay),     v(kVoiceParamEnv3Sustain), v(kVoiceParamEnv3Release),
                         v(kVoiceParamEnv3VeloAttack)};

// Envelope 4 is split between the rows: attack and decay are slots 3 and 4, sustain and release
// slots 8 and 9. LFO 3 takes slots 0..2 and LFO 4 slots 5..7, each as frequency, wave and sync.
constexpr Bindings kMod4{v(kVoiceParamLfo3Frequence), v(kVoiceParamLfo3Wave),  v(kVoiceParamLfo3Sync),
                         v(kVoiceParamEnv4Attack),    v(kVoiceParamEnv4Decay), v(kVoiceParamLfo4Frequence),
                         v(kVoiceParamLfo4Wave),      v(kVoiceParamLfo4Sync),  v(kVoiceParamEnv4Sustain),
                         v(kVoiceParamEnv4Release)};

// Two envelopes, one a row, gathered from other pages: slots 0..4 repeat the lower row of kAmp,
// slots 5..9 that of kFilter1.
constexpr Bindings kEnv{v(kVoiceParamEnv1Attack),  v(kVoiceParamEnv1Decay),      v(kVoiceParamEnv1Sustain),
                        v(kVoiceParamEnv1Release), v(kVoiceParamEnv1VeloAttack), v(kVoiceParamEnv2Attack),
                        v(kVoiceParamEnv2Decay),   v(kVoiceParamEnv2Sustain),    v(kVoiceParamEnv2Release),
                        v(kVoiceParamVcfEnvelope)};

// setValue recognises the switch by its slot. If the table moved CutoffSync without kSyncSlot,
// turning the switch would no longer rebind the cutoff knob, so the build stops instead. The
// cutoff slot has no such check and must be kept at 0 by hand.
static_assert(kFilter2[FilterViewController2::kSyncSlot].param == kVoiceParamCutoffSync,
              "the second filter page's sync switch sits in its sync slot");

}  // namespace

void SynthPageController::viewDidLoad() {
    ElementViewController::viewDidLoad();
    for (int32_t slot = 0; slot < kPageSlots; ++slot) {
        const SynthPageSlot& b = bindings_[static_cast<size_t>(slot)];
        // An unbound slot is left as the base loading made it; kUnbound is not passed on as a
        // parameter number.
        if (b.param != kUnbound) setControlIdx(slot, b.param, b.group, kCurrentInstrument);
    }
}

// The base class keeps a reference to the table, so each constructor passes a namespace constant;
// a temporary would leave the reference dangling.
OscViewController1::OscViewController1() : SynthPageController("OscView1", kOsc1) {}
OscViewController2::OscViewController2() : SynthPageController("OscView2", kOsc2) {}
FilterViewController1::FilterViewController1() : SynthPageController("FilterView1", kFilter1) {}
FilterViewController2::FilterViewController2() : SynthPageController("FilterView2", kFilter2) {}
AmpViewController::AmpViewController() : SynthPageController("AmpView", kAmp) {}
ModViewController1::ModViewController1() : SynthPageController("ModView1", kMod1) {}
ModViewController2::ModViewController2() : SynthPageController("ModView2", kMod2) {}
ModViewController3::ModViewController3() : SynthPageController("ModView3", kMod3) {}
ModViewController4::ModViewController4() : SynthPageController("ModView4", kMod4) {}
EnvViewController::EnvViewController() : SynthPageController("EnvView", kEnv) {}

void FilterViewController2::viewDidLoad() {
    SynthPageController::viewDidLoad();
    // Must follow the base call, which binds slot 0 to Vcf2CutOff from the table. In the other
    // order the table would undo the choice made by the switch.
    bindCutoffSlot();
}

void FilterViewController2::bindCutoffSlot() {
    // Without a rack there is no switch to read, and the slot keeps the binding it has.
    if (rack() == nullptr) return;
    // The switch is read for the instrument the cutoff slot itself uses, so the knob and the
    // switch that decides its meaning belong to the same program.
    const float sync = rack()->getParam({kVoiceParamCutoffSync, kVoiceGroup, getInstrument(kCutoffSlot)});
    setControlIdx(kCutoffSlot, ovCutoffSyncOn(sync) ? kVoiceParamCutoffDelta : kVoiceParamVcf2CutOff, kVoiceGroup,
                  kCurrentInstrument);
}

void FilterViewController2::updateGuiFromParams() {
    // A program change can flip the switch without any control being moved, so the binding is
    // checked on each refresh. It comes before the loading; otherwise the knob would show the
    // value of the parameter it was bound to before.
    bindCutoffSlot();
    SynthPageController::updateGuiFromParams();
}

void FilterViewController2::setValue(float value, OrvoControl* sender) {
    // The rack must have the new switch value first, because bindCutoffSlot reads it back from
    // there. Refreshing earlier would bind the knob by the old position.
    SynthPageController::setValue(value, sender);
    // The null test matters when the page has no control in the sync slot: a null sender would
    // then equal the missing control and cause a refresh. Moves of other controls do not refresh
    // the page here.
    if (sender != nullptr && sender == control(kSyncSlot)) updateGuiFromParams();
}

// Type and string are paired by hand. Two swapped strings would still compile, and the editor's
// frame would then open the wrong page under each name.
void registerSynthPageClasses(ui::InterfaceRegistry& registry) {
    registry.registerController<OscViewController1>("OscViewController1");
    registry.registerController<OscViewController2>("OscViewController2");
    registry.registerController<FilterViewController1>("FilterViewController1");
    registry.registerController<FilterViewController2>("FilterViewController2");
    registry.registerController<AmpViewController>("AmpViewController");
    registry.registerController<ModViewController1>("ModViewController1");
    registry.registerController<ModViewController2>("ModViewController2");
    registry.registerController<ModViewController3>("ModViewController3");
    registry.registerController<ModViewController4>("ModViewController4");
    registry.registerController<EnvViewController>("EnvViewController");
}

}  // namespace orvo::app
