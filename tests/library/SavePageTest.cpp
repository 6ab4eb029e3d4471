// The save page as the editor shows it, on a prepared main screen with its real rack and bank
// file: the slot it offers, the name entry with the arpeggiator held off, the ways out of the
// entry, the bank file written (and an unwritable one), and pictures at both idioms.
#include <gtest/gtest.h>

#include "SoundPagesRig.h"
#include "app/DigiField.h"
#include "engine/core/AudioBank.h"
#include "engine/mod/OVArpeggioParams.h"
#include "engine/synth/ProgramLayout.h"
#include "platform/ui/InputEvent.h"

namespace orvo::library {
namespace {

constexpr AudioParamAddress kArpOn{kArpParamOn, kAutoPlayGroup, 0};

class SavePageRig : public SoundPagesRig {
public:
    using SoundPagesRig::SoundPagesRig;

    // The current program, as the sound page or MIDI would leave it.
    void current(int32_t program) {
        main->setCurrentPrgIdx(program);
        main->selectProgram(program, 0);
    }
    void type(const std::string& text) { ui.window.textInput(text); }
    void pressReturn() { ui.window.keyDown(ui::Key::Return); }
    // A point on the page away from its controls.
    void tapOutside(SaveViewController& page) {
        ui.tap(page.view()->convertPointToView(ui::Point{474.0f, 100.0f}, nullptr));
    }
    float arp() const { return rack.getParam(kArpOn); }
    std::optional<std::string> storedArp(int32_t program) const { return codingValue(bankCoding(program), "ArpOn"); }
};

class SavePageShown : public ::testing::TestWithParam<ui::Idiom> {};

// The editor shows the page in its frame on the digital background, marking the current program,
// and reloads it on every later showing; saveName offers a name, a plain Save none.
TEST_P(SavePageShown, AsTheEditorsPageOnTheCurrentProgram) {
    SavePageRig rig(GetParam());
    rig.current(70);
    SaveViewController& page = rig.savePage();
    app::EditViewController* frame = rig.saveFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(page.view()->superview(), frame->view().get());
    EXPECT_EQ(frame->lastBackImageName(), GetParam() == ui::Idiom::Tablet ? "back_digi-iPad.png" : "back_digi.png");
    if (GetParam() == ui::Idiom::Phone) {
        EXPECT_EQ(frame->saveButton()->backgroundImage(), frame->buttonImageOn());
    } else {
        EXPECT_TRUE(rig.lit(app::MenuRole::Save));
    }
    EXPECT_EQ(page.soundIdx(), 70);
    EXPECT_EQ(page.getBankIdx(), 2);
    EXPECT_EQ(page.pageIdx(), 0);
    EXPECT_EQ(page.factoryBankSelect(), nullptr) << "only user banks can be chosen";
    EXPECT_TRUE(page.soundButton(0, 0)->digiTitle() == rig.title(64));
    EXPECT_FALSE(page.defaultName());

    rig.current(95);
    auto* left = dynamic_cast<app::EditViewController*>(rig.main->editViewController());
    ASSERT_NE(left, nullptr);
    left->showFilter();
    if (GetParam() == ui::Idiom::Tablet) {
        rig.main->showSaveView(nullptr);
        frame->saveName("From a link");
    } else {
        frame->saveName("From a link");
    }
    EXPECT_EQ(rig.shownSavePage(), &page) << "one page, kept";
    EXPECT_EQ(page.soundIdx(), 95);
    EXPECT_EQ(page.pageIdx(), 2);
    EXPECT_EQ(page.defaultName(), "From a link");
    rig.tap(page.saveButton());
    EXPECT_EQ(page.digiField()->text(), "From a link");
    rig.tapOutside(page);
    frame->save();
    EXPECT_FALSE(page.defaultName());
}

INSTANTIATE_TEST_SUITE_P(Idioms, SavePageShown, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

// A factory sound cannot be saved over: the first user slot is offered, with its own title.
TEST(SavePage, AFactorySoundIsOfferedProgram32) {
    SavePageRig rig;
    rig.current(4 * kProgramsPerBank + 7);
    SaveViewController& page = rig.savePage();
    EXPECT_EQ(page.soundIdx(), 32);
    EXPECT_TRUE(page.isUserBank());
    EXPECT_EQ(page.userBankIdx(), 1);
    EXPECT_EQ(page.pageIdx(), 0);
    rig.tap(page.saveButton());
    EXPECT_EQ(page.digiField()->text(), rig.title(32));
    EXPECT_TRUE(page.digiField()->isEditing());
    // A press in the grid only marks the slot: nothing is loaded.
    const std::string before = rig.editCoding();
    rig.tap(page.soundButton(1, 1));
    EXPECT_EQ(page.soundIdx(), 32 + 5);
    EXPECT_EQ(rig.editCoding(), before);
    EXPECT_EQ(rig.main->currentPrgIdx(), 4 * kProgramsPerBank + 7);
}

// The arpeggio stops while the name is typed, also when Save is pressed again meanwhile, and
// runs again after Return; the stored program keeps it on, and the bank file has the new name.
TEST(SavePage, SavingKeepsTheArpeggiatorAndWritesTheBank) {
    SavePageRig rig;
    rig.current(40);
    rig.rack.setParam(kArpOn, 1.0f);
    SaveViewController& page = rig.savePage();
    rig.tap(page.saveButton());
    EXPECT_EQ(rig.arp(), 0.0f) << "no arpeggio under the typing";
    EXPECT_TRUE(page.digiField()->isEditing());
    EXPECT_EQ(page.digiField()->text(), rig.title(40));
    rig.tap(page.saveButton());
    EXPECT_EQ(rig.arp(), 0.0f);
    EXPECT_EQ(page.arpOn(), 1.0f) << "the switch kept when the entry began";
    page.digiField()->setText({});
    rig.type("Night Arp");
    rig.pressReturn();
    EXPECT_EQ(rig.arp(), 1.0f) << "the arpeggio runs again";
    EXPECT_FALSE(page.digiField()->isEditing());
    EXPECT_EQ(page.digiField()->text(), "");
    EXPECT_EQ(rig.title(40), "Night Arp");
    EXPECT_EQ(rig.storedArp(40), "1");
    EXPECT_EQ(rig.main->currentPrgIdx(), 40);
    EXPECT_STREQ(page.soundButton(2, 0)->digiTitle(), "Night Arp");
    EXPECT_EQ(page.shownAlert(), nullptr);

    // The file holds the new name: another name given in memory only is replaced by it.
    rig.rack.saveEditsToBank(40, "Not saved", 0);
    rig.rack.loadDefaultBank(0, rig.privateDir());
    EXPECT_EQ(rig.title(40), "Night Arp");
}

// A touch on the page away from the field ends the entry: nothing saved, the arpeggio back.
TEST(SavePage, ATouchOutsideTheFieldSavesNothing) {
    SavePageRig rig;
    rig.current(41);
    rig.rack.setParam(kArpOn, 1.0f);
    const std::string title = rig.title(41);
    const std::optional<std::string> file = fileText(rig.bankFile());
    SaveViewController& page = rig.savePage();
    rig.tap(page.saveButton());
    rig.type(" changed");
    rig.tapOutside(page);
    EXPECT_FALSE(page.digiField()->isEditing());
    EXPECT_EQ(page.digiField()->text(), "");
    EXPECT_EQ(rig.arp(), 1.0f);
    EXPECT_EQ(rig.title(41), title);
    EXPECT_EQ(fileText(rig.bankFile()), file);
    // The next entry keeps the switch anew: turned off meanwhile, it stays off.
    rig.rack.setParam(kArpOn, 0.0f);
    rig.tap(page.saveButton());
    rig.tapOutside(page);
    EXPECT_EQ(rig.arp(), 0.0f);
}

// An empty name saves nothing: Return is refused, and the save itself writes nothing.
TEST(SavePage, AnEmptyNameWritesNothing) {
    SavePageRig rig;
    rig.current(42);
    const std::string title = rig.title(42);
    const std::optional<std::string> file = fileText(rig.bankFile());
    SaveViewController& page = rig.savePage();
    rig.tap(page.saveButton());
    page.digiField()->setText({});
    rig.pressReturn();
    EXPECT_TRUE(page.digiField()->isEditing()) << "Return waits for a name";
    page.saveAction();
    EXPECT_FALSE(page.digiField()->isEditing());
    EXPECT_EQ(rig.title(42), title);
    EXPECT_EQ(fileText(rig.bankFile()), file);
}

// A bank file that cannot be written (a read-only private folder): an alert, the slot keeps the
// program, the old file stays whole, and the next save, once the folder takes files again,
// writes it.
TEST(SavePage, AnUnwritableBankFileShowsAnAlertAndTheNextSaveRetries) {
    SavePageRig rig;
    rig.current(43);
    SaveViewController& page = rig.savePage();
    const auto saveAs = [&](const std::string& name) {
        rig.tap(page.saveButton());
        page.digiField()->setText({});
        rig.type(name);
        rig.pressReturn();
    };
    saveAs("First");
    const std::optional<std::string> old = fileText(rig.bankFile());
    ASSERT_TRUE(old);
    const ChildOutcome outcome = unwritableFolder(rig.privateDir(), Unwritable::ReadOnly, [&](int) {
        int failures = 0;
        saveAs("Second");
        ui::AlertView* alert = page.shownAlert();
        if (alert == nullptr || alert->title() != "Cannot save bank") failures |= 1;
        if (rig.title(43) != "Second") failures |= 2;
        if (fileText(rig.bankFile()) != old) failures |= 4;
        return failures;
    });
    if (!outcome.ran) GTEST_SKIP() << outcome.why;
    EXPECT_EQ(outcome.status, 0) << "1: no alert, 2: the slot lost the program, 4: the old file changed";
    EXPECT_EQ(fileText(rig.bankFile()), old);
    // Here the folder takes files: the next save writes the bank.
    saveAs("Second");
    EXPECT_EQ(page.shownAlert(), nullptr);
    rig.rack.saveEditsToBank(43, "Not saved", 0);
    rig.rack.loadDefaultBank(0, rig.privateDir());
    EXPECT_EQ(rig.title(43), "Second");
    for (const auto& e : std::filesystem::directory_iterator(rig.privateDir()))
        EXPECT_EQ(e.path().filename().string().find(".orvo-tmp-"), std::string::npos) << e.path();
}

// ---- pictures (PNG files under reports/screens/ of the build tree)

class SavePageSnapshot : public ::testing::TestWithParam<ui::Idiom> {};

TEST_P(SavePageSnapshot, DrawsTheUserGridTheFieldAndSave) {
    constexpr float kScale = 2.0f;
    SavePageRig rig(GetParam(), kScale);
    rig.current(40);
    SaveViewController& page = rig.savePage();
    rig.tap(page.saveButton());
    rig.ui.backend.render(true);
    std::filesystem::create_directories(ORVO_SCREENS_DIR);
    const std::string file = std::string(ORVO_SCREENS_DIR) + "/SaveView-" + ui::idiomName(GetParam()) + "@2x.png";
    ASSERT_TRUE(rig.ui.backend.writeSnapshot(file)) << file;
    EXPECT_GT(std::filesystem::file_size(file), 5000u);
}

INSTANTIATE_TEST_SUITE_P(Idioms, SavePageSnapshot, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

}  // namespace
}  // namespace orvo::library
