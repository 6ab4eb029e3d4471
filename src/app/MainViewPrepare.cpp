// The main screen's preparation at start-up: the device tier, the audio host, the rack, the bank,
// the stored program and the menu buttons.
#include <cerrno>
#include <cstring>

#include "app/AboutViewController.h"
#include "app/EditViewController.h"
#include "app/KeyboardView.h"
#include "app/MainViewController.h"
#include "host/arp/AudioClick.h"
#include "host/audio/AudioManager.h"
#include "host/midi/MidiHandler.h"
#include "host/rack/AudioRack.h"
#include "platform/audio/AudioOutput.h"
#include "platform/base/Folders.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/UserDefaults.h"
#include "platform/ui/Color.h"
#include "engine/synth/ProgramLayout.h"
#include "platform/ui/controls/Button.h"

namespace orvo::app {

// Takes the main screen from facts about the machine to running audio and a working menu.
// probeDevice collects the facts, and prepare turns them into a tier that sizes the audio host and
// rack before the bank and stored program go in. Two steps cross to the main thread: one before
// audio starts, which loads the images the menu buttons need, and one after, which builds buttons,
// panels and editors. If either step is refused, prepare stops there, so its order decides what
// already exists at that point.
DeviceFacts probeDevice(std::optional<uint32_t> overrideMhz) {
    const SystemInfo info;
    DeviceFacts facts;
    facts.model = info.machine();
    facts.release = info.release();
    // An explicit override wins; the environment is read only when none is given.
    facts.cpu = info.cpuSpeed(overrideMhz ? overrideMhz : cpuMhzFromEnvironment());
    facts.memoryBytes = info.physicalMemoryBytes();
    // A desktop is no tablet whatever idiom it shows: the tier goes by the clock alone.
    facts.tablet = false;
    return facts;
}

// Asks each keyboard for its performer instead of assuming indexes 0 and 1, so the stored mode
// follows whatever the two keyboards play. A missing keyboard leaves its performer untouched.
void MainViewController::applyKeyboardMode() {
    const int32_t mode = readKeyboardMode(services_.defaults);
    for (KeyboardView* k : {keysView_.get(), dualKeysView_.get()}) {
        if (k == nullptr) continue;
        const int32_t performer = k->getPerformerIdx();
        switch (mode) {
            case 0: services_.rack.setPoly(performer); break;
            case 1: services_.rack.setMono(performer); break;
            case 2: services_.rack.setLegato(performer); break;
            default: break;  // another value leaves the performers as they start
        }
    }
}

// Answers false only when an onMain step is refused. An audio output that does not start or a
// folder that cannot be made is logged, and the result is still true. A refusal of the second step
// comes after startAudio has been called.
bool MainViewController::prepare(PrepareProgress& progress, const MainStep& onMain, const DeviceFacts& device) {
    OrvoLog("MainViewController::prepare START");
    OrvoLog("%s Version %s", kProductName, kVersion);
    OrvoLog("HW Machine %s", device.model.c_str());
    OrvoLog("OS Release %s", device.release.c_str());

    // The clock may be unknown, but the choice still carries a speed. That chosen speed is what
    // gets stored and compared later, so code after this point should read cpuSpeed() and not
    // device.cpu.mhz. tier_ is dereferenced from here on and must be set first.
    const TierChoice choice = chooseTier(device.model, device.cpu.mhz, device.tablet);
    tier_ = choice.tier;
    cpuSpeed_.store(choice.cpuSpeed, std::memory_order_relaxed);
    if (device.cpu.mhz)
        OrvoLog("CPU Speed %u MHz (%s)", choice.cpuSpeed, std::string(cpuSpeedSourceName(device.cpu.source)).c_str());
    else
        OrvoLog("CPU Speed %u MHz (the system does not say; taken as fast)", choice.cpuSpeed);
    // Decimal megabytes, rounded down: 4,294,967,296 bytes become 4294. Zero means the size is
    // unknown.
    memSize_ = device.memoryBytes ? static_cast<uint32_t>(*device.memoryBytes / 1'000'000) : 0;
    OrvoLog("Memory %u MB", memSize_);

    AudioManager& audio = services_.audio;
    AudioRack& rack = services_.rack;
    // Read once, ahead of the rack's set-up: the instrument goes to the sequencer's performer and
    // the program is selected after the bank is loaded.
    const StoredSelection stored = readStoredSelection(services_.defaults, 1, kSynthProgramCount);
    currentInstrument_ = stored.instrument;
    currentPrgIdx_ = stored.program;

    MidiHandler::setLoopWorkCycles(MidiHandler::kDefaultLoopWorkCycles);
    MidiHandler::setLoopWorkCycles(tier_->midiLoopWorkCycles);
    // The click sampler gets the metronome's parameter group and auto-player when the host is made.
    AudioManager::setClickHooks({AudioClickInitParams, makeAudioClick, setAudioClickOn});
    audio.init(kRecordSeconds, kEngineVoices, tier_->eventRaster, tier_->loadControl);
    // The engine is fetched after audio.init and handed over before the other rack calls here.
    rack.setEngine(audio.getEngine());
    rack.setCountPerformer(kPerformerCount);
    rack.setMaxVoicesActive(tier_->maxVoicesActive);
    OrvoLog("setMaxVoicesActive %d with load control %s", tier_->maxVoicesActive, tier_->loadControl ? "YES" : "NO");
    OrvoLog("MidiHandler Loop Work Cycles %d", MidiHandler::loopWorkCycles());
    rack.setMidiThrough(readMidiThrough(services_.defaults));
    rack.setSampleLag(0);
    progress.set(0.1f);

    rack.setInstruments(0, 0, 1);
    progress.set(0.3f);

    // Performers 0 and 1 start with identical arguments; the sequencer's performer, index 2, takes
    // the stored instrument. Together they fill kPerformerCount.
    rack.initPerformer(0, 0, 0, 128);
    rack.initPerformer(1, 0, 0, 128);
    rack.initArpeggiator(0, 0, 1);
    rack.initPerformer(kSequencerPerformer, currentInstrument_, 0, 128);
    // Placed after the initPerformer calls so that the mode lands on performers that are already
    // set up.
    applyKeyboardMode();
    progress.set(0.5f);

    rack.initSequencer(kSequencerPerformer);
    rack.loadDefaultBank(0, services_.privateDir);
    // The bank has to be loaded first, since the program is picked from it.
    rack.selectProgram(stored.program, 0);

    const bool viewsReady = onMain([this] {
        for (KeyboardView* k : {keysView_.get(), dualKeysView_.get()}) {
            if (k == nullptr) continue;
            k->setExpressionParamIdx(kExpressionParamIdx);
            k->setExpressionGroupIdx(0);
        }
        // Loaded in this first step because setUpMenuButtons, in the second, puts the off image on
        // each button it sets up.
        buttonImageOn_ = getImage("menu_button_on.png");
        buttonImageOff_ = getImage("menu_button_off.png");
    });
    // Leaving here means audio has not been started yet.
    if (!viewsReady) return false;
    progress.set(0.6f);

    // Both branches pass the same render hook, so it runs whichever output unit plays.
    const bool started = services_.makeOutput ? audio.startAudio(&engineCycleCallback, services_.makeOutput())
                                              : audio.startAudio(&engineCycleCallback);
    // Preparation goes on without sound, and the menu is still built.
    if (!started) OrvoLog("MainViewController: the audio output does not start");
    progress.set(0.7f);

    rack.setMasterTuning(readTuning(services_.defaults));
    inCompare_[0] = false;

    const bool screensReady = onMain([this] {
        setUpMenuButtons();
        // The tablet keeps its permanent panels (perform, keys, XY); the other screens are made
        // on first use.
        for (size_t i = 0; i < screens_.size(); ++i)
            if (!ui::isTablet() || i > static_cast<size_t>(Screen::XY)) screens_[i].reset();
        // The panels load once the rack is set up: they read its parameters.
        if (ui::isTablet()) placePanels();
        prepareEditors();
        // A raw pointer into screens that may just have been released above, so it must not
        // survive this step.
        lastViewController_ = nullptr;
        // A view that was never loaded cannot be on the screen, so an unopened about page is left
        // alone.
        if (aboutViewController_ && aboutViewController_->isViewLoaded())
            aboutViewController_->view()->removeFromSuperview();
    });
    if (!screensReady) return false;

    recordsDir_ = services_.privateDir + "/Records";
    mediaDir_ = services_.documentsDir;
    // errno is read straight after the failed call, before other work can change it.
    if (!makeDirs(recordsDir_)) OrvoLog("Cannot create records dir because: %s", std::strerror(errno));
    if (!makeDirs(mediaDir_)) OrvoLog("Cannot create media dir because: %s", std::strerror(errno));
    progress.set(0.8f);
    progress.set(0.9f);
    OrvoLog("MainViewController::prepare END");
    return true;
}

// Needs the speed stored by prepare: before that it reads 0 and gives 2. The limit is inclusive,
// so 530 gives 4 and 529 gives 2.
void MainViewController::adjustEngineToHardwareAndParams() {
    services_.rack.setMaxVoicesInRelease(cpuSpeed() >= 530 ? 4 : 2);
}

// The phone's editor is made here; the tablet's two frames come with its interface file and
// are placed with their start pages (a frame shows its first page as it loads; showMainView
// shows the start pages).
void MainViewController::prepareEditors() {
    // A phone has a single editor, so any second frame is cleared and an editor set earlier is
    // replaced.
    if (!ui::isTablet()) {
        auto editor = std::make_shared<EditViewController>();
        editor->setMainViewController(this);
        editViewController_ = std::move(editor);
        editViewController2_.reset();
        return;
    }
    // The cast gives null both for a frame that is not there and for one of another class; each
    // later use tests for it.
    auto* left = dynamic_cast<EditViewController*>(editViewController_.get());
    auto* right = dynamic_cast<EditViewController*>(editViewController2_.get());
    // Both know this screen before either loads: the left one sends its first page to the right.
    for (EditViewController* frame : {left, right})
        if (frame != nullptr) frame->setMainViewController(this);
    // Start pages are kept per section and frame, so one section can open differently in each: Mod
    // starts at 4 on the left and 5 on the right.
    if (left != nullptr) left->setViewIdx(EditSection::Mod, 4);
    if (right != nullptr) {
        for (EditSection s : {EditSection::Env, EditSection::Lfo, EditSection::Filter, EditSection::Osc})
            right->setViewIdx(s, 2);
        right->setViewIdx(EditSection::Mod, 5);
        right->setViewIdx(EditSection::Amp, 3);
    }
    // The frames meet without overlap: the left spans x 0 to 528, the right 528 to 1024.
    if (left != nullptr) placePanel(*left, kTabletEditorFrame);
    if (right != nullptr) placePanel(*right, kTabletEditorFrame2);
}

void MainViewController::setUpMenuButtons() {
    const bool tablet = ui::isTablet();
    // A role without a button on this device stays null here, as does one whose button is not
    // connected.
    roles_.fill(nullptr);
    for (size_t n = 0; n < buttons_.size(); ++n) {
        ui::Button* b = buttons_[n].get();
        if (b == nullptr) continue;
        // Buttons and rows pair by position, so moving a row in the table moves its title and
        // action to another button.
        const MenuButtonRow& row = kMenuButtons[n];
        const std::optional<MenuRole> role = tablet ? row.tabletRole : std::optional<MenuRole>(row.phoneRole);
        // Stands before the role test, so a button about to be hidden passes through it too and
        // then gets no new action.
        b->removeTarget(this, "", ui::kAllTouchEvents);
        if (!role) {
            b->setHidden(true);
            continue;
        }
        b->setHidden(false);
        roles_[static_cast<size_t>(*role)] = b;
        b->setTitle(tablet ? row.tabletTitle : row.phoneTitle);
        b->setTitleColor(ui::Color{1.0f, 1.0f, 1.0f, 1.0f});
        b->setTitleAlignment(ui::TextAlignment::Left);
        b->setBackgroundImage(buttonImageOff_);
        // Copied so the action holds its own role; the loop's variables are gone when the button
        // is pressed.
        const MenuRole r = *role;
        b->addTarget(this, "menu", ui::events(ui::ControlEvent::TouchDown), [this, r](ui::Control& sender, const ui::TouchEvent*) {
            switch (r) {
                case MenuRole::Edit: showEditView(&sender); break;
                case MenuRole::Perform: showPerformView(&sender); break;
                case MenuRole::Keys: showKeysView(&sender); break;
                case MenuRole::XY: showXYView(&sender); break;
                case MenuRole::Sound: showSoundView(&sender); break;
                case MenuRole::Tape: showTapeView(&sender); break;
                case MenuRole::Settings: showSettingsView(&sender); break;
                case MenuRole::Compare: compare(&sender); break;
                case MenuRole::Save: showSaveView(&sender); break;
                case MenuRole::About:
                    // The Info button shows the about screen and takes it away again.
                    if (aboutViewController_ && aboutViewController_->isViewLoaded() &&
                        aboutViewController_->view()->superview() != nullptr)
                        hideAboutView(&sender);
                    else
                        showAboutView(&sender);
                    break;
            }
        });
    }
}

}  // namespace orvo::app
