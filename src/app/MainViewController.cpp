// The main screen: programs, keyboards and navigation. Preparation is in MainViewPrepare.cpp.
#include "app/MainViewController.h"

#include <algorithm>

#include "app/AboutViewController.h"
#include "app/ElementViewController.h"
#include "app/KeyboardSettings.h"
#include "app/KeyboardView.h"
#include "app/MainView.h"
#include "engine/core/OrvoAssert.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/ProgramLayout.h"
#include "host/audio/AudioManager.h"
#include "host/midi/MidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/RunLoop.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/InterfaceRegistry.h"

namespace orvo::app {

using ui::Button;

// showScreen indexes this table by the Screen value, so the rows must stay in the order of that
// enum. The first number is the keyboard's height on the phone, where 0 takes the keyboard off, as
// for Media and ITunes. The second is the row in kBackImages, and those two screens share row 6.
const std::array<ScreenRow, 8> kScreenRows{{
    {Screen::Perform, "PerformViewController", "PerformView", "PerformView", MenuRole::Perform, 156, 0, false, true, false},
    {Screen::Keys, "KeysViewController", "KeysView", "KeysView", MenuRole::Keys, 156, 1, true, true, false},
    {Screen::XY, "XYViewController", "XYView", "XYView", MenuRole::XY, 156, 2, false, true, false},
    {Screen::Tape, "TapeViewController", "TapeView", "TapeView-iPad", MenuRole::Tape, 156, 3, true, true, false},
    {Screen::Sound, "SoundViewController", "SoundsView", "SoundsView", MenuRole::Sound, 80, 4, false, false, false},
    {Screen::Settings, "SettingsViewController", "SettingsView", "SettingsView", MenuRole::Settings, 80, 5, false, false,
     false},
    {Screen::Media, "MediaViewController", "MediaView", "MediaView-iPad", MenuRole::Tape, 0, 6, false, false, true},
    {Screen::ITunes, "ITunesPatchViewController", "iTunesPatchView", "iTunesPatchView-iPad", MenuRole::Sound, 0, 6,
     false, false, true},
}};

// The phone's image comes first, then the tablet's. A null tablet name does double duty:
// setBackImage keeps the image it has, and showScreen returns early for the pages that use rows 0
// to 2.
const std::array<BackImage, 7> kBackImages{{
    {"back_perf.png", nullptr},
    {"back_digi_perf.png", nullptr},
    {"back_xy.png", nullptr},
    {"back_digi_perf.png", "back_digi-iPad.png"},
    {"back_digi.png", "back_digi-iPad.png"},
    {"back_digi.png", "back_digi-iPad.png"},
    {"back_media.png", "back_media-iPad.png"},
}};

const std::array<MenuButtonRow, 8> kMenuButtons{{
    {MenuRole::Edit, "  Edit", std::nullopt, nullptr},
    {MenuRole::Perform, "  Perf", std::nullopt, nullptr},
    {MenuRole::Keys, "  Keyb", MenuRole::Save, "  Save"},
    {MenuRole::XY, "  XY", MenuRole::Compare, "  Cmp"},
    {MenuRole::Sound, "  Snd", MenuRole::Sound, "  Load"},
    {MenuRole::Tape, "  Tape", MenuRole::Tape, "  Tape"},
    {MenuRole::Settings, "  Sys", MenuRole::Settings, "  Sys"},
    {MenuRole::About, "  Info", MenuRole::About, "  Info"},
}};

namespace {

// engineCycleCallback is handed no object, so it finds the screen through this pointer. The
// release store pairs with the acquire load in shared(), so a thread that sees the pointer also
// sees what the constructor wrote before it.
std::atomic<MainViewController*> gShared{nullptr};

}  // namespace

MainViewController::MainViewController(MainServices services)
    : BaseViewController(ui::isTablet() ? "MainView-iPad" : "MainView"), services_(std::move(services)) {
    tablet_.store(ui::isTablet(), std::memory_order_relaxed);
    registerMainDefaults(services_.defaults);
    // Published last, once the tablet flag is set and the defaults are registered, because another
    // thread may use the object from here on.
    gShared.store(this, std::memory_order_release);
}

MainViewController::~MainViewController() {
    // The window may hold the views longer than this screen lives: the keyboards let go of their
    // keys while this object still answers for them, then forget it.
    if (isViewLoaded()) view()->removeFromSuperview();
    // The loop names the two keyboards by their fixed members. keysView_ and dualKeysView_ refer
    // to the same pair but trade places in swapKeyViews.
    for (const auto& k : {perfKeysView_, transKeysView_}) {
        if (!k) continue;
        k->removeFromSuperview();
        k->setDelegate(nullptr);
    }
    MainViewController* self = this;
    // Clears the pointer only while it still names this object, so a controller constructed later
    // keeps its own registration.
    gShared.compare_exchange_strong(self, nullptr, std::memory_order_acq_rel);
    services_.loop.cancelPerforms(this);
}

MainViewController* MainViewController::shared() noexcept { return gShared.load(std::memory_order_acquire); }

void MainViewController::declareConnections(ui::InterfaceConnections& c) {
    // Outlet names count from 1 and the array from 0: buttons_[0] is bound to "button1".
    for (size_t n = 0; n < buttons_.size(); ++n) c.outlet("button" + std::to_string(n + 1), buttons_[n]);
    c.outlet("keysView", keysView_);
    c.outlet("dualKeysView", dualKeysView_);
    c.outlet("perfKeysView", perfKeysView_);
    c.outlet("transKeysView", transKeysView_);
    c.outlet("aboutViewController", aboutViewController_);
    // The tablet's permanent panels, objects of its interface file.
    c.outlet("performViewController", screens_[static_cast<size_t>(Screen::Perform)]);
    c.outlet("keysViewController", screens_[static_cast<size_t>(Screen::Keys)]);
    c.outlet("xyViewController", screens_[static_cast<size_t>(Screen::XY)]);
    c.outlet("editViewController", editViewController_);
    c.outlet("editViewController2", editViewController2_);
}

void MainViewController::placePanel(BaseViewController& panel, const ui::Rect& frame) {
    const std::shared_ptr<ui::View>& v = panel.view();
    v->setFrame(frame);
    // A panel goes in below the keyboard so that it can't cover it. One that is already in the
    // main view only gets its new frame, so placing it twice does not change the stacking.
    if (v->superview() != view().get()) view()->insertSubviewBelow(v, keysView_ ? keysView_.get() : nullptr);
}

void MainViewController::placePanels() {
    for (const TabletPanel& p : kTabletPanels) {
        BaseViewController* panel = screen(p.screen);
        if (panel == nullptr) continue;
        panel->setMainViewController(this);
        if (auto* page = dynamic_cast<ElementViewController*>(panel)) page->setRack(&services_.rack);
        placePanel(*panel, p.frame);
    }
}

// Returns null when the registry makes nothing for the class name or makes something other than a
// BaseViewController. showScreen accepts that and shows an empty page area.
std::shared_ptr<BaseViewController> MainViewController::makeScreen(std::string_view className,
                                                                   const std::string& interfaceFile) {
    std::shared_ptr<BaseViewController> made =
        std::dynamic_pointer_cast<BaseViewController>(ui::InterfaceRegistry::shared().makeController(className));
    if (!made) return nullptr;
    made->setInterfaceName(interfaceFile);
    made->setMainViewController(this);
    // Parameter pages play on the main screen's rack.
    if (auto* page = dynamic_cast<ElementViewController*>(made.get())) page->setRack(&services_.rack);
    return made;
}

void MainViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    for (KeyboardView* k : {perfKeysView_.get(), transKeysView_.get()})
        if (k != nullptr) k->setDelegate(this);
    // The dual keyboard starts off the screen; the keys panel shows it.
    if (dualKeysView_) dualKeysView_->removeFromSuperview();
    if (aboutViewController_) aboutViewController_->setMainViewController(this);
}

// May be null, since a role need not have a button on this device; callers test the result before
// using it.
ui::Button* MainViewController::button(MenuRole role) const { return roles_[static_cast<size_t>(role)]; }

// n counts from 1, like the outlet names: 1 gives buttons_[0], while 0 or a number past the last
// button gives null.
ui::Button* MainViewController::menuButton(int n) const {
    return n >= 1 && n <= static_cast<int>(buttons_.size()) ? buttons_[static_cast<size_t>(n - 1)].get() : nullptr;
}

MainView* MainViewController::mainView() const {
    // The loaded test comes first, so a mere query never asks for a view that is not there yet.
    // The result is also null when the root view is of another class.
    return isViewLoaded() ? dynamic_cast<MainView*>(const_cast<MainViewController*>(this)->view().get()) : nullptr;
}

// ---- delegates

bool MainViewController::isTransPerformer(KeyboardView* keyboard) { return keyboard == transKeysView_.get(); }

// Each instrument owns two neighbouring performers, the even one for perfKeysView_ and the odd one
// for transKeysView_. Instrument 3 therefore uses 6 and 7. The answer depends on which keyboard is
// asked about, not on which one is on the screen.
int32_t MainViewController::getPerformerIdxForKeyboardView(KeyboardView* keyboard) {
    ORVO_ASSERT(keyboard != nullptr);
    if (keyboard == perfKeysView_.get()) return 2 * currentInstrument_;
    if (keyboard == transKeysView_.get()) return 2 * currentInstrument_ + 1;
    ORVO_ASSERT(false && "a keyboard that is neither of the main screen's");
    return 0;
}

int64_t MainViewController::integerForKey(const std::string& key) const {
    return readMappingInteger(services_.defaults, key);
}

int32_t MainViewController::getPerformerIdxForTimbre(int32_t timbre) const {
    const AudioParamAddress on{kArpParamOn, kAutoPlayGroup, timbre};
    const AudioParamAddress trans{kArpParamTranspose, kAutoPlayGroup, timbre};
    // The odd performer is chosen only when arpeggiator and transposer are both on for this
    // timbre, the same condition under which updateKeyboards shows transKeysView_. Timbre 2 gives
    // 5 then, and 4 otherwise.
    const bool both = arpeggiatorIsOn(services_.rack.getParam(on)) && transposerIsOn(services_.rack.getParam(trans));
    return 2 * timbre + (both ? 1 : 0);
}

int32_t MainViewController::getPerformerIdxForSequencer(bool sequencer) {
    // The sequencer has its own performer only while the current instrument's arpeggiator is off.
    // With it on, its notes go to the performer of the keyboard in use, so that they feed the
    // arpeggiator.
    if (sequencer && !arpOn()) return kSequencerPerformer;
    // swapKeyViews exchanges the two pointers under this lock, so keysView_ can't change between
    // the test and the use.
    std::lock_guard<std::mutex> guard(keyboardsLock_);
    return keysView_ ? getPerformerIdxForKeyboardView(keysView_.get()) : 2 * currentInstrument_;
}

bool MainViewController::arpOn() const {
    // Read from the rack on each call and not cached, so the answer follows a program change or a
    // new currentInstrument_ at once. Callers must therefore change those first and ask
    // afterwards.
    return arpeggiatorIsOn(services_.rack.getParam({kArpParamOn, kAutoPlayGroup, currentInstrument_}));
}

bool MainViewController::transposerOn() const {
    return transposerIsOn(services_.rack.getParam({kArpParamTranspose, kAutoPlayGroup, currentInstrument_}));
}

// ---- programs

void MainViewController::setCurrentPrgIdx(int32_t program) {
    currentPrgIdx_ = program;
    // Choosing a program ends a comparison: the Compare button's next press starts a new one
    // instead of restoring edits kept for the previous program.
    inCompare_[static_cast<size_t>(currentInstrument_)] = false;
    storeProgram(services_.defaults, currentInstrument_, program);
}

void MainViewController::holdOffBoth() {
    for (KeyboardView* k : {keysView_.get(), dualKeysView_.get()})
        if (k != nullptr) k->setHold(false);
}

void MainViewController::followReplacedProgram() {
    holdOffBoth();
    // The keyboards are brought in line with the new program first, so that the stored keys are
    // then pressed on a keyboard whose hold is already set for it.
    updateKeyboards();
    loadKeyMapFromLastEdits();
    adjustEngineToHardwareAndParams();
}

// Presses the keys a program has stored on perfKeysView_, even while transKeysView_ is the one in
// front. With lastEdits set the map comes from the last edits and program is ignored, which is why
// callers may pass -1.
void MainViewController::pressStoredKeyMap(int32_t program, int32_t instrument, bool lastEdits) {
    if (!perfKeysView_) return;
    const AudioParamAddress keyMapParam{0, kAutoPlayGroup, instrument};
    if (lastEdits)
        services_.rack.getLastEditsKeyMap(tempKeyMap_.data(), keyMapParam);
    else
        services_.rack.getKeyMap(tempKeyMap_.data(), keyMapParam, program);
    // An entry other than 0 means the key at that index is down. The presses are marked
    // KeySource::Program to tell them from keys the player presses.
    for (int32_t key = 0; key < static_cast<int32_t>(tempKeyMap_.size()); ++key)
        if (tempKeyMap_[static_cast<size_t>(key)] != 0) perfKeysView_->pressKey(key, KeySource::Program);
}

void MainViewController::selectProgram(int32_t program, int32_t instrument) {
    if (instrument < 0 || instrument >= kMaxInstruments) {
        OrvoLog("MainViewController: no instrument %d to select program %d on", instrument, program);
        return;
    }
    const bool current = instrument == currentInstrument_;
    // Hold is dropped under the old program. updateKeyboards turns it on again further down if the
    // new program's arpeggiator is on.
    if (current) holdOffBoth();
    // A negative program means the edits that compare() kept for this slot. Nothing is stored in
    // that case, so the defaults go on naming the last program taken from the bank.
    if (program < 0) {
        services_.rack.restoreEdits(instrument);
    } else if (!services_.rack.selectProgram(program, instrument)) {
        OrvoLog("MainViewController: program %d is not in the bank", program);
        return;
    } else {
        storeProgram(services_.defaults, instrument, program);
    }
    // The keyboards and pages show the current instrument only. For another slot the work ends
    // with the rack, the stored program and the MIDI mappings.
    if (current) {
        updateKeyboards();
        if (arpOn() && transposerOn()) pressStoredKeyMap(program, instrument, program < 0);
        adjustEngineToHardwareAndParams();
        if (BaseViewController* sound = screen(Screen::Sound)) sound->selectSound(program);
        updateController();
    }
    OrvoMidiHandler::initializeMappings();
}

// Moves the screen to another slot without selecting a program in the rack: the slot keeps the
// sound it has, and only keyboards, stored keys and pages follow. A number outside the slots is
// ignored.
void MainViewController::setCurrentInstrument(int32_t instrument) {
    if (instrument < 0 || instrument >= kMaxInstruments) return;
    // Set before everything else because arpOn, transposerOn and the performer numbers are all
    // worked out from it.
    currentInstrument_ = instrument;
    currentPrgIdx_ = services_.defaults.getIntArrayElement(kInitialTimbreProgramsKey, instrument, 0);
    services_.defaults.setInt(kInitialInstrumentKey, instrument);
    holdOffBoth();
    updateKeyboards();
    if (arpOn() && transposerOn()) pressStoredKeyMap(currentPrgIdx_, instrument, false);
    adjustEngineToHardwareAndParams();
    if (BaseViewController* sound = screen(Screen::Sound)) sound->selectSound(currentPrgIdx_);
    updateController();
}

void MainViewController::loadKeyMapFromLastEdits() {
    if (arpOn() && transposerOn()) pressStoredKeyMap(-1, currentInstrument_, true);
}

void MainViewController::compare(ui::Control*) {
    const auto slot = static_cast<size_t>(currentInstrument_);
    if (!inCompare_[slot]) {
        // The edits must be kept before the bank program is selected, since that selection
        // replaces them in the slot. The next press brings them back through selectProgram(-1).
        services_.rack.keepEdits(currentInstrument_);
        selectProgram(currentPrgIdx_, currentInstrument_);
    } else {
        selectProgram(-1, currentInstrument_);
    }
    inCompare_[slot] = !inCompare_[slot];
    // selectProgram has already refreshed the pages, but with the flag at its old value; this
    // second refresh gives the Compare button its right image.
    updateController();
}

// Chooses the keyboard in front from the current instrument's state: transKeysView_ when
// arpeggiator and transposer are both on, otherwise perfKeysView_. It then sets hold to match and
// releases stuck keys. Call it after a change to the program, the instrument or either switch.
void MainViewController::updateKeyboards() {
    if (!keysView_ || !dualKeysView_) return;
    const bool a = arpOn();
    const bool t = transposerOn();
    if (a && t) {
        if (keysView_ != transKeysView_) swapKeyViews();
    } else {
        if (keysView_ != perfKeysView_) swapKeyViews();
        // Without the transposer the second keyboard must not keep keys held from before. If the
        // arpeggiator alone is on, the next step turns hold on again for both keyboards.
        dualKeysView_->setHold(false);
    }
    if (a) {
        for (KeyboardView* k : {perfKeysView_.get(), transKeysView_.get()}) {
            k->setHold(true);
            services_.rack.setPoly(k->getPerformerIdx());
        }
    }
    if (!(a && t)) {
        // Keys the rack still holds that neither the keyboard nor MIDI input holds are stuck.
        const int32_t performer = keysView_->getPerformerIdx();
        // Taken once before the loop, so all the stuck keys are released at the same sample time.
        const int64_t now = services_.audio.currentSampleTime();
        for (int32_t key = 0; key < 128; ++key) {
            const auto k = static_cast<uint16_t>(key);
            // A key is released only if all three tests agree. One the player still holds on the
            // screen, or on a MIDI keyboard for this instrument, goes on sounding.
            if (services_.rack.isKeyOn(k, performer) && !keysView_->isKeyDown(key) &&
                !MidiHandler::isKeyOn(key, currentInstrument_))
                services_.rack.keyOff(now, k, performer, KeySource::Program);
        }
    }
    if (ui::View* parent = keysView_->superview()) parent->bringSubviewToFront(keysView_.get());
}

// ---- keyboards

void MainViewController::swapKeyViews() {
    if (!keysView_ || !dualKeysView_) return;
    // std::mutex is not recursive, so callers must not hold keyboardsLock_ when they get here.
    // updateKeyboards calls this without it.
    std::lock_guard<std::mutex> guard(keyboardsLock_);
    // Remembered before the removal, which leaves the keyboard without a parent to ask for.
    ui::View* parent = keysView_->superview();
    keysView_->removeFromSuperview();
    std::swap(keysView_, dualKeysView_);
    // Frame and listener belong to the place, not to the keyboard. After the pointers are
    // exchanged these are exchanged back, so the incoming keyboard appears where the outgoing one
    // stood and reports to the same listener.
    const ui::Rect frame = keysView_->frame();
    keysView_->setFrame(dualKeysView_->frame());
    dualKeysView_->setFrame(frame);
    KeyboardViewListener* listener = keysView_->listener();
    keysView_->setListener(dualKeysView_->listener());
    dualKeysView_->setListener(listener);
    // If the outgoing keyboard was off the screen, the incoming one goes into the main view,
    // provided that is loaded.
    ui::View* main = parent != nullptr ? parent : (isViewLoaded() ? view().get() : nullptr);
    if (main != nullptr) {
        main->addSubview(keysView_);
        keysView_->adaptLayer();
    }
}

// Works as a toggle: a call while the dual keyboard has a parent takes it off, and the next call
// puts it back.
void MainViewController::showDualKeyboard() {
    if (!dualKeysView_ || !isViewLoaded()) return;
    std::lock_guard<std::mutex> guard(keyboardsLock_);
    ui::View& main = *view();
    if (dualKeysView_->superview() != nullptr) {
        dualKeysView_->removeFromSuperview();  // a dual keyboard lets go of its keys off the screen
        return;
    }
    // The keyboard goes over whatever fills the page area: the current page or, failing that, the
    // second editor frame. Either counts only if it is really in the main view.
    ui::View* above = nullptr;
    if (lastViewController_ != nullptr && lastViewController_->isViewLoaded() &&
        lastViewController_->view()->superview() == &main)
        above = lastViewController_->view().get();
    else if (editViewController2_ && editViewController2_->isViewLoaded() &&
             editViewController2_->view()->superview() == &main)
        above = editViewController2_->view().get();
    if (above != nullptr)
        main.insertSubviewAbove(dualKeysView_, above);
    else
        main.addSubview(dualKeysView_);
    // In this state updateKeyboards has made perfKeysView_ the dual keyboard, and that is where
    // the stored keys are pressed. Scrolling brings the lowest of them into sight.
    if (arpOn() && transposerOn()) dualKeysView_->scrollToLowestKeyDown();
    main.bringSubviewToFront(dualKeysView_.get());
}

void MainViewController::takeOffKeysView() {
    // Takes the lock itself, so callers such as prepareForViewController call this before locking
    // for their own work on keysView_.
    std::lock_guard<std::mutex> guard(keyboardsLock_);
    if (dualKeysView_) dualKeysView_->removeFromSuperview();
}

void MainViewController::saveKeyboardPositions() {
    KeyboardSettings settings(services_.defaults);
    for (KeyboardView* k : {keysView_.get(), dualKeysView_.get()})
        if (k != nullptr) settings.saveScrollPosition(*k);
    services_.defaults.save();
}

// ---- navigation

ui::ImagePtr MainViewController::getImage(const std::string& name) { return ui::Image::named(name); }

void MainViewController::setButtonsImage(std::initializer_list<MenuRole> roles, const ui::ImagePtr& image) {
    // Roles without a button are skipped, so one list can serve layouts that lack some of them.
    for (MenuRole r : roles)
        if (Button* b = button(r)) b->setBackgroundImage(image);
}

void MainViewController::setBackImage(int idx) {
    ORVO_ASSERT(idx >= 0 && idx < static_cast<int>(kBackImages.size()));
    const BackImage& row = kBackImages[static_cast<size_t>(idx)];
    const char* name = ui::isTablet() ? row.tablet : row.phone;
    // A null name leaves the present image in place; index 0 on a tablet, for instance, changes
    // nothing.
    if (MainView* v = mainView(); v != nullptr && name != nullptr) v->setBackImage(getImage(name));
}

// Works out which page has wheels to redraw: the permanent XY panel on a tablet, or the current
// page on a phone if it is a perform page, else none. The result is atomic because
// engineCycleCallback reads it. Call this after each change to lastViewController_, or redraws go
// to the wrong page.
void MainViewController::refreshWheelsPage() {
    BaseViewController* page = nullptr;
    if (isTabletDevice()) {
        page = screen(Screen::XY);
    } else if (lastViewController_ != nullptr && lastViewController_->isPerformPage()) {
        page = lastViewController_;
    }
    wheelsPage_.store(page, std::memory_order_release);
}

// Replaces the current page with s and lights b. Both may be null: a null s leaves the page area
// empty. h, the keyboard's height, matters on the phone only; x is a row of kBackImages.
void MainViewController::prepareForViewController(BaseViewController* s, Button* b, float h, int x) {
    takeOffKeysView();
    if (lastViewController_ != nullptr && lastViewController_ != s && lastViewController_->isViewLoaded())
        lastViewController_->view()->removeFromSuperview();
    ui::View& main = *view();
    if (ui::isTablet()) {
        // The second editor frame gives way to the page; removeLastView puts it back.
        if (editViewController2_ && editViewController2_->isViewLoaded())
            editViewController2_->view()->removeFromSuperview();
        if (s != nullptr) {
            const std::shared_ptr<ui::View>& v = s->view();
            // The page keeps its own width and takes only origin and height from the tablet's
            // screen area.
            v->setFrame({kTabletScreenArea.origin, {v->frame().size.width, kTabletScreenArea.size.height}});
            main.addSubview(v);
        }
        lastViewController_ = s;
        setButtonsImage({MenuRole::Sound, MenuRole::Tape, MenuRole::Settings, MenuRole::About, MenuRole::Edit,
                         MenuRole::Save},
                        buttonImageOff_);
        if (b != nullptr) b->setBackgroundImage(buttonImageOn_);
        setBackImage(x);
    } else {
        for (const auto& btn : buttons_) {
            if (!btn) continue;
            // showEditView takes the menu buttons off the screen, so they may have to be added
            // again here.
            if (btn->superview() != &main) main.addSubview(btn);
            btn->setBackgroundImage(buttonImageOff_);
        }
        if (b != nullptr) b->setBackgroundImage(buttonImageOn_);
        setBackImage(x);
        if (s != nullptr) {
            const std::shared_ptr<ui::View>& v = s->view();
            ui::Rect f = v->frame();
            f.origin.y = kPhoneScreenTop;
            v->setFrame(f);
            main.addSubview(v);
        }
        lastViewController_ = s;
        if (keysView_) {
            std::lock_guard<std::mutex> guard(keyboardsLock_);
            if (h < 1.0f) {
                keysView_->removeFromSuperview();
            } else {
                if (keysView_->superview() != &main) main.addSubview(keysView_);
                const ui::Rect f = keysView_->frame();
                // The keyboard sits on the bottom edge: in a main view 480 high, a height of 156
                // puts its top at 324. adaptLayer follows because it needs the new size.
                keysView_->setFrame({f.origin.x, main.bounds().size.height - h, f.size.width, h});
                keysView_->adaptLayer();
                main.bringSubviewToFront(keysView_.get());
            }
        }
    }
    refreshWheelsPage();
}

void MainViewController::showScreen(Screen which) {
    const ScreenRow& row = kScreenRows[static_cast<size_t>(which)];
    // The tablet shows the first three pages as permanent panels: it has no back image for them.
    if (ui::isTablet() && kBackImages[static_cast<size_t>(row.backImageIdx)].tablet == nullptr) return;
    auto& slot = screens_[static_cast<size_t>(which)];
    // A screen is made on first use and kept in screens_, which also keeps lastViewController_
    // pointing at a living object. If making it fails the slot stays null, and the next call tries
    // again.
    if (!slot) slot = makeScreen(row.className, ui::isTablet() ? row.tabletFile : row.phoneFile);
    // Runs even when no screen could be made, so the old page still leaves and the button still
    // lights. The page's own updates come afterwards, once its view is in place.
    prepareForViewController(slot.get(), button(row.button), row.keysHeight, row.backImageIdx);
    if (!slot) return;
    if (row.showsSubview) slot->showPageSubview();
    slot->updateController();
    if (row.updatesGui) slot->updateGuiFromParams();
    if (row.redraws && slot->isViewLoaded()) slot->view()->setNeedsDisplay();
}

void MainViewController::showMainView() {
    if (ui::isTablet()) {
        takeOffKeysView();
        if (MainView* v = mainView()) v->setBackImage(getImage(kTabletStartBackImage));
        for (Screen s : {Screen::Perform, Screen::Keys, Screen::XY})
            if (BaseViewController* panel = screen(s)) {
                panel->updateController();
                panel->updateGuiFromParams();
            }
        if (editViewController_) editViewController_->showOsc();
        showScreen(Screen::Sound);
    } else {
        showScreen(Screen::Perform);
    }
}

void MainViewController::showEditView(ui::Control*) {
    if (!isViewLoaded()) return;
    ui::View& main = *view();
    takeOffKeysView();
    for (const auto& btn : buttons_)
        if (btn) btn->removeFromSuperview();
    // The editor stays in place if it is already the current page; any other page is taken off.
    if (lastViewController_ != nullptr && lastViewController_ != editViewController_.get() &&
        lastViewController_->isViewLoaded())
        lastViewController_->view()->removeFromSuperview();
    lastViewController_ = editViewController_.get();
    if (editViewController_) main.addSubview(editViewController_->view());
    if (keysView_) {
        // The lock covers only the keyboard's move and ends before the editor refreshes, so code
        // reached from there can take it in turn.
        std::lock_guard<std::mutex> guard(keyboardsLock_);
        const float h = ui::isTablet() ? kTabletEditKeysHeight : kPhoneEditKeysHeight;
        if (keysView_->superview() != &main) main.addSubview(keysView_);
        const ui::Rect f = keysView_->frame();
        keysView_->setFrame({f.origin.x, main.bounds().size.height - h, f.size.width, h});
    }
    if (editViewController_) editViewController_->updateGuiFromParams();
    if (keysView_) {
        keysView_->adaptLayer();
        main.bringSubviewToFront(keysView_.get());
    }
    if (editViewController_) editViewController_->showLast();
    refreshWheelsPage();
}

void MainViewController::removeLastView() {
    if (!ui::isTablet() || !isViewLoaded()) return;
    // A screen whose class is not registered leaves the side panel empty: the second editor
    // frame comes back then too.
    const bool panelShown = !editViewController2_ || (editViewController2_->isViewLoaded() &&
                                                      editViewController2_->view()->superview() == view().get());
    if (lastViewController_ != nullptr || !panelShown) {
        if (lastViewController_ != nullptr && lastViewController_->isViewLoaded())
            lastViewController_->view()->removeFromSuperview();
        lastViewController_ = nullptr;
        if (editViewController2_) view()->addSubview(editViewController2_->view());
        // Save is left out of this list on purpose: showSaveView lights that button just before it
        // calls here, and the light has to survive.
        setButtonsImage({MenuRole::Sound, MenuRole::Tape, MenuRole::Settings, MenuRole::About, MenuRole::Edit},
                        buttonImageOff_);
    }
    refreshWheelsPage();
}

void MainViewController::showSaveView(ui::Control*) {
    if (!ui::isTablet()) return;
    setButtonsImage({MenuRole::Sound, MenuRole::Tape, MenuRole::Settings, MenuRole::About, MenuRole::Edit},
                    buttonImageOff_);
    if (Button* save = button(MenuRole::Save)) save->setBackgroundImage(buttonImageOn_);
    // Brings the second editor frame back in place of the current page, so that it is on the
    // screen when save() is called on it.
    removeLastView();
    if (editViewController2_) editViewController2_->save();
}

void MainViewController::showAboutView(ui::Control* sender) {
    if (Button* about = button(MenuRole::About)) about->setBackgroundImage(buttonImageOn_);
    if (aboutViewController_) aboutViewController_->showAbout(sender);
}

void MainViewController::hideAboutView(ui::Control* sender) {
    if (Button* about = button(MenuRole::About)) about->setBackgroundImage(buttonImageOff_);
    if (aboutViewController_) aboutViewController_->hideAbout(sender);
}

void MainViewController::updateController() {
    if (Button* cmp = button(MenuRole::Compare)) cmp->setBackgroundImage(inCompare() ? buttonImageOn_ : buttonImageOff_);
    if (ui::isTablet()) {
        // The tablet shows these panels all the time, so they are refreshed besides the current
        // page.
        for (Screen s : {Screen::Perform, Screen::Keys, Screen::XY})
            if (BaseViewController* panel = screen(s)) {
                panel->updateController();
                panel->updateGuiFromParams();
            }
        if (editViewController_) editViewController_->updateGuiFromParams();
        if (editViewController2_) editViewController2_->updateGuiFromParams();
    }
    if (lastViewController_ != nullptr) {
        lastViewController_->updateController();
        lastViewController_->updateGuiFromParams();
    }
}

// ---- the render hook

void MainViewController::runUpdateWheels(void* context, const void*) {
    auto* self = static_cast<MainViewController*>(context);
    // Cleared before the redraw, not after it: a change that arrives while updateWheels runs can
    // then post another redraw instead of being lost.
    self->wheelsPending_.store(false, std::memory_order_release);
    // The page is read again here because it may have changed, or gone, since the redraw was
    // posted.
    if (BaseViewController* page = self->wheelsPage()) page->updateWheels();
}

void MainViewController::engineCycleCallback() {
    MainViewController* main = shared();
    // The MIDI work is done in every cycle, with or without a main screen; only the wheel redraw
    // below depends on one.
    const bool changed = main != nullptr ? MidiHandler::loopWork(main->rack()) : MidiHandler::loopWork();
    // Below a cpuSpeed of 600 the wheels are not redrawn from here at all.
    if (!changed || main == nullptr || main->cpuSpeed() < 600) return;
    if (main->wheelsPage() == nullptr) return;
    // At most one redraw waits; a full ring drops it (the next change posts again).
    if (main->wheelsPending_.exchange(true, std::memory_order_acq_rel)) return;
    if (main->services_.loop.postRealtime(&MainViewController::runUpdateWheels, main))
        main->wheelPosts_.fetch_add(1, std::memory_order_relaxed);
    else
        main->wheelsPending_.store(false, std::memory_order_release);
}

}  // namespace orvo::app
