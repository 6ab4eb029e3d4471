// The sound page on a prepared main screen with its real rack and factory bank: the grid and its
// selectors, loading by a press, patch files in the media folder (hostile titles, names taken,
// a read-only and a full folder), patch mail, and pictures of the page at both idioms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "SoundPagesRig.h"
#include "app/MainSettings.h"
#include "engine/core/AudioBank.h"
#include "engine/mod/OVSynthParams.h"
#include "engine/synth/ProgramLayout.h"

namespace orvo::library {
namespace {

using app::DigiButton;

// The parameter the tests change to make an unsaved edit. Their values 0.125 and 0.25 are exact in
// binary, so the text form shows no rounding.
constexpr AudioParamAddress kCutoff{kVoiceParamVcfCutOff, kVoiceGroup, 0};

// The one inverse button of the grid as (row, column), or (-1, -1).
std::pair<int, int> markedButton(const SoundsSelectViewController& page) {
    // Hidden buttons are passed over, as their state is not seen. The marks are counted to the end
    // instead of stopping at the first, so an old mark left beside the new one is noticed.
    std::pair<int, int> found{-1, -1};
    int count = 0;
    for (int r = 0; r < SoundsSelectViewController::kRows; ++r)
        for (int c = 0; c < SoundsSelectViewController::kColumns; ++c)
            if (const DigiButton* b = page.soundButton(r, c); b != nullptr && !b->isHidden() && b->isInverse()) {
                found = {r, c};
                ++count;
            }
    // Two marks give the same answer as none, so a test expecting a position fails in both cases.
    return count == 1 ? found : std::pair<int, int>{-1, -1};
}

// ---- the grid

struct GridCase {
    // The other fields follow from this index: program = bank * 32 + page * 12 + row * 4 + column,
    // with all of them counted from 0. Program 50 is 32 + 18, and 18 is 12 + 4 + 2: bank 1, page
    // 1, row 1, column 2.
    int32_t program;
    int32_t bank;
    bool user;
    int32_t page;
    int row;
    int column;
};

class SoundGrid : public ::testing::TestWithParam<GridCase> {};

// Checks one program from every side: the page's own indices, the marked button, its title, the
// hidden buttons, and the page and bank selectors.
TEST_P(SoundGrid, ShowsAProgramInItsBankPageAndSlot) {
    const GridCase& c = GetParam();
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    page.selectSound(c.program);
    page.updateController();
    EXPECT_EQ(page.soundIdx(), c.program);
    EXPECT_EQ(page.getBankIdx(), c.bank);
    EXPECT_EQ(page.isUserBank(), c.user);
    EXPECT_EQ(page.pageIdx(), c.page);
    EXPECT_EQ(markedButton(page), std::make_pair(c.row, c.column));
    EXPECT_EQ(page.soundButton(c.row, c.column)->digiTitle(), rig.title(c.program));
    // Every shown button carries the title of its program; the last page has no third row.
    for (int r = 0; r < SoundsSelectViewController::kRows; ++r) {
        for (int col = 0; col < SoundsSelectViewController::kColumns; ++col) {
            DigiButton* b = page.soundButton(r, col);
            // The last page starts at 24 and a bank has 32 programs, so 8 are left for two rows of
            // four. Its third row would begin at 32, in the next bank.
            const bool beyond = c.page == 2 && r == 2;
            EXPECT_EQ(b->isHidden(), beyond) << r << "," << col;
            EXPECT_EQ(b->isEnabled(), !beyond) << r << "," << col;
        }
    }
    // Checks all page buttons, so an old page left marked fails as well as a missing mark.
    for (int32_t p = 0; p < SoundsSelectViewController::kPages; ++p)
        EXPECT_EQ(page.pageButton(p)->isInverse(), p == c.page) << p;
    // The dark label tells which kind of bank is shown; the two labels must never be dark
    // together.
    EXPECT_EQ(page.userBankSelect()->digiLabel()->isDark(), c.user);
    EXPECT_EQ(page.factoryBankSelect()->digiLabel()->isDark(), !c.user);
}

// The first and last program of factory bank 0, the first of user bank 1, one from the middle of a
// page, and the last of all: 287 is 8 * 32 + 31.
INSTANTIATE_TEST_SUITE_P(Programs, SoundGrid,
                         ::testing::Values(GridCase{0, 0, false, 0, 0, 0}, GridCase{31, 0, false, 2, 1, 3},
                                           GridCase{32, 1, true, 0, 0, 0}, GridCase{50, 1, true, 1, 1, 2},
                                           GridCase{287, 8, false, 2, 1, 3}));

// -1 (the main screen's "kept edits came back") and anything else outside the bank: the grid
// stays, and an export still takes the title of the program it shows.
TEST(SoundPage, AProgramOutsideTheBankChangesNothing) {
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    // 77 is 2 * 32 + 13, and 13 is one past the first page's 12: bank 2, page 1. Neither is 0, so
    // a page that fell back to its start would show.
    page.selectSound(77);
    page.updateController();
    // Nine banks of 32 make 288 programs, so 288 is the first index past the end and -1 the last
    // before the start. The two extremes would show a check that overflows or misses negative
    // numbers.
    for (int32_t outside : {-1, 288, INT_MIN, INT_MAX}) {
        page.selectSound(outside);
        page.updateController();
        EXPECT_EQ(page.soundIdx(), 77) << outside;
        EXPECT_EQ(page.getBankIdx(), 2) << outside;
        EXPECT_EQ(page.pageIdx(), 1) << outside;
    }
    // The main screen's own road to -1: compare twice brings the kept edits back.
    rig.main->setCurrentPrgIdx(77);
    rig.main->compare(nullptr);
    rig.main->compare(nullptr);
    EXPECT_EQ(page.soundIdx(), 77);
    // Gives the shown program a title of its own, so the file name below proves that the export
    // used 77 and not the -1 from compare.
    rig.rack.saveEditsToBank(77, "Kept", 0);
    page.iTunesSound();
    EXPECT_EQ(rig.mediaFiles().count("Kept.orvopro"), 1u);
}

struct StepCase {
    // Goes into the failure messages. The tests are named by index instead, since spaces and signs
    // are not allowed in a googletest name.
    const char* name;
    bool user;       // the user bank's selector, else the factory's
    bool up;         // "+", else "-"
    // Pages are counted from 1 in this comment, but from 0 in pageIdx().
    int32_t from;    // the bank shown before, on page 2
    int32_t to;
};

class BankStepping : public ::testing::TestWithParam<StepCase> {};

// The step is made by a tap on the selector, and the grid must follow it without a call of
// updateController.
TEST_P(BankStepping, StepsWithinItsKindAndStartsOnPageOne) {
    const StepCase& c = GetParam();
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    // Slot 13 lies on the second page, so the later return to page 0 is a real change. The
    // assertion below makes sure of that start.
    page.selectSound(c.from * kProgramsPerBank + 13);
    page.updateController();
    ASSERT_EQ(page.pageIdx(), 1);
    app::DigiSelect* select = c.user ? page.userBankSelect() : page.factoryBankSelect();
    rig.tap(c.up ? select->digiInc().get() : select->digiDec().get());
    EXPECT_EQ(page.getBankIdx(), c.to) << c.name;
    EXPECT_EQ(page.isUserBank(), c.user) << c.name;
    EXPECT_EQ(page.pageIdx(), 0) << c.name;
    // digiTitle() gives a C string; making the other side a std::string compares the letters and
    // not two addresses.
    EXPECT_EQ(select->digiLabel()->digiTitle(), std::string(OrvoBankNames[c.to])) << c.name;
    EXPECT_EQ(page.soundButton(0, 0)->digiTitle(), rig.title(c.to * kProgramsPerBank)) << c.name;
    EXPECT_EQ(page.soundIdx(), c.from * kProgramsPerBank + 13) << "stepping marks no other sound";
}

// The user banks are 1 to 3 and the factory banks 0 and 4 to 8. A factory step up from 0 therefore
// goes to 4, and one from 8 back to 0; no step may end in a bank of the other kind.
INSTANTIATE_TEST_SUITE_P(
    Steps, BankStepping,
    ::testing::Values(StepCase{"user + from 3 wraps to 1", true, true, 3, 1},
                      StepCase{"user - from 1 wraps to 3", true, false, 1, 3},
                      StepCase{"factory + from 8 wraps to 0", false, true, 8, 0},
                      StepCase{"factory + from 0 skips the user banks", false, true, 0, 4},
                      StepCase{"factory - from 4 skips them back", false, false, 4, 0}),
    [](const ::testing::TestParamInfo<StepCase>& info) { return std::to_string(info.index); });

// Pressing a selector's label shows its kind of bank; switching kind starts on page 1, pressing
// the kind shown keeps the page.
TEST(SoundPage, ASelectorsLabelSwitchesTheKindOfBank) {
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    // 2 * 32 + 25 = 89. Slot 25 is past the 24 of the first two pages, which gives pageIdx() 2.
    page.selectSound(2 * kProgramsPerBank + 25);  // user bank 2, page 3
    page.updateController();
    rig.tap(page.userBankSelect()->digiLabel().get());
    EXPECT_TRUE(page.isUserBank());
    EXPECT_EQ(page.pageIdx(), 2);
    rig.tap(page.factoryBankSelect()->digiLabel().get());
    EXPECT_FALSE(page.isUserBank());
    EXPECT_EQ(page.getBankIdx(), 0);
    EXPECT_EQ(page.pageIdx(), 0);
    EXPECT_EQ(markedButton(page), std::make_pair(-1, -1)) << "the marked sound is in the other bank";
    // Leaves page 0 first; otherwise the page 0 expected after the switch back would prove
    // nothing.
    rig.tap(page.pageButton(2));
    rig.tap(page.userBankSelect()->digiLabel().get());
    EXPECT_TRUE(page.isUserBank());
    // The user selector has kept its bank 2 while the factory's was shown.
    EXPECT_EQ(page.getBankIdx(), 2);
    EXPECT_EQ(page.pageIdx(), 0);
}

// A press loads the program at once and records it as the instrument's current one.
TEST(SoundPage, APressedSoundIsLoadedAndRemembered) {
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    // The user selector of a new page stands at bank 1, so one step leads to bank 2.
    rig.tap(page.userBankSelect()->digiInc().get());  // user bank 2
    rig.tap(page.pageButton(1));
    rig.tap(page.soundButton(1, 2));
    // Page 1 begins at slot 12, and row 1, column 2 adds 4 + 2 = 6: program 64 + 18 = 82.
    const int32_t program = 2 * kProgramsPerBank + 12 + 6;
    EXPECT_EQ(page.soundIdx(), program);
    EXPECT_EQ(markedButton(page), std::make_pair(1, 2));
    EXPECT_EQ(rig.main->currentPrgIdx(), program);
    // The edited sound equals the bank's stored one, so the press has really loaded it and not
    // just marked it.
    EXPECT_EQ(rig.editCoding(), rig.bankCoding(program));
    // Reads entry 0, the one for the first instrument. The fallback -1 is no program, so a value
    // that was never stored fails here.
    EXPECT_EQ(rig.defaults.getIntArrayElement(app::kInitialTimbreProgramsKey, 0, -1), program);
}

// The stored program of the current instrument is marked when the page is made.
TEST(SoundPage, StartsOnTheStoredProgram) {
    SoundPagesRig rig;
    // Stored before soundPage() is called, because the page reads it when it is made. 200 is 6 *
    // 32 + 8: bank 6, first page.
    app::storeProgram(rig.defaults, 0, 200);
    SoundViewController& page = rig.soundPage();
    EXPECT_EQ(page.soundIdx(), 200);
    EXPECT_EQ(page.getBankIdx(), 6);
    EXPECT_EQ(page.pageIdx(), 0);
}

// ---- patch files

// Chooses the action sheet's button of that title.
void chooseInSheet(SoundViewController& page, const std::string& title) {
    // The assertion leaves this helper alone and the calling test goes on. The loop returns right
    // after the dismissal, so the closed sheet is not used again; a title that is not found leaves
    // the sheet open and adds a failure.
    ui::ActionSheet* sheet = page.shownActionSheet();
    ASSERT_NE(sheet, nullptr);
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        if (sheet->buttonTitle(i) == title) return sheet->dismissWithClickedButtonIndex(i);
    ADD_FAILURE() << "no button " << title;
}

TEST(SoundPage, ExportSheetsOfferMailAndFilesAndCancel) {
    SoundPagesRig rig;
    // Puts the rig's backend in place, so that the mails made can be counted; after two cancelled
    // sheets the count must still be 0.
    setMailComposerBackend(&rig.mail);
    SoundViewController& page = rig.soundPage();
    for (auto* button : {page.emailSoundButton(), page.emailBankButton()}) {
        rig.tap(button);
        ui::ActionSheet* sheet = page.shownActionSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), button == page.emailSoundButton() ? "Export Sound" : "Export Bank");
        std::vector<std::string> titles;
        for (int i = 0; i < sheet->numberOfButtons(); ++i) titles.push_back(sheet->buttonTitle(i));
        EXPECT_EQ(titles, (std::vector<std::string>{"Email", "iTunes", "Cancel"}));
        // Closes this sheet before the next button opens its own, and must neither write a file
        // nor make a mail.
        chooseInSheet(page, "Cancel");
    }
    EXPECT_TRUE(rig.mediaFiles().empty());
    EXPECT_EQ(rig.mail.made, 0);
}

// Each export makes a new file; one at the name already (another writer's) is left as it is.
TEST(SoundPage, ASoundExportedTwiceGivesTwoFilesOfTheEditProgram) {
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    rig.tap(page.userBankSelect()->digiInc().get());
    rig.tap(page.soundButton(0, 1));
    // Saving comes before the change of the cutoff. The other way round, the edit would be in the
    // bank too, and the test could not tell the edited sound from the stored one.
    rig.rack.saveEditsToBank(page.soundIdx(), "X", 0);
    rig.rack.setParam(kCutoff, 0.125f);  // an unsaved edit goes out with the patch
    {
        // The braces close the stream, so the text is on disk before the first export looks for a
        // free name.
        std::ofstream theirs(rig.documents() + "/X2.orvopro");
        theirs << "someone else's";
    }
    // The first export takes X and the second X1. The third finds X2 taken and goes on to X3,
    // which makes four files with the foreign one.
    for (int n = 0; n < 3; ++n) {
        rig.tap(page.emailSoundButton());
        chooseInSheet(page, "iTunes");
    }
    const auto files = rig.mediaFiles();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.at("X2.orvopro"), "someone else's");
    for (const char* name : {"X.orvopro", "X1.orvopro", "X3.orvopro"}) {
        ASSERT_EQ(files.count(name), 1u) << name;
        const std::string& text = files.at(name);
        EXPECT_EQ(text.find('\0'), std::string::npos) << "no terminator";
        // The file is decoded and compared with the edited sound, not with the program stored in
        // the bank.
        EXPECT_EQ(uncompressStrFromBase64(text), rig.editCoding()) << name;
    }
    // Makes sure that the coding compared above does hold the unsaved value; without it the loop
    // could pass on the stored cutoff.
    EXPECT_EQ(codingValue(rig.editCoding(), "VcfCutOff"), "0.125");
    EXPECT_EQ(page.shownAlert(), nullptr);
}

// Titles come from links and the keyboard: every one gives one file in the media folder.
struct TitleCase {
    const char* name;
    // The title as it is saved in the bank; file is the exact name expected for it, with the
    // ending.
    std::string title;
    std::string file;
};

class HostileTitles : public ::testing::TestWithParam<TitleCase> {};

// Tests the name function alone first, then the whole export with the same title, to see that the
// file really lands under that name.
TEST_P(HostileTitles, KeepTheirFileInTheMediaFolder) {
    const TitleCase& c = GetParam();
    EXPECT_EQ(SoundViewController::patchFileName(c.title), c.file) << c.name;
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    page.selectSound(40);
    rig.rack.saveEditsToBank(40, c.title, 0);
    // The bank must hold the title unchanged. If it shortened or altered it, the export below
    // would be tested with another title.
    ASSERT_EQ(rig.title(40), c.title) << c.name;
    // Lists everything under the home folder except direct entries of the media folder, so a file
    // in a subfolder of it counts as outside too. Names that begin with "log.txt" are left out,
    // because the log may grow or change files during the test.
    const auto outside = [&] {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::recursive_directory_iterator(rig.home.path()))
            if (e.path().parent_path() != rig.documents() && e.path().filename().string().rfind("log.txt", 0) != 0)
                names.push_back(e.path().string());
        // A directory iterator promises no order, so the names are sorted to make the two lists
        // comparable.
        std::sort(names.begin(), names.end());
        return names;
    };
    // Taken after the rig and the page are made, so that their own files are in both lists.
    const std::vector<std::string> before = outside();
    page.iTunesSound();
    const auto files = rig.mediaFiles();
    ASSERT_EQ(files.size(), 1u) << c.name;
    EXPECT_EQ(files.begin()->first, c.file) << c.name;
    EXPECT_EQ(uncompressStrFromBase64(files.begin()->second), rig.editCoding()) << c.name;
    EXPECT_EQ(outside(), before) << c.name << ": nothing is written beside the media folder";
}

// Slashes become "-" and inner dots stay, so "a/../b" turns into "a-..-b". An empty title, a lone
// "." or ".." and titles with a tab or line feed give "Untitled". The last title has 40 + 40 * 2 =
// 120 bytes and must come through whole, with no character cut in two.
INSTANTIATE_TEST_SUITE_P(
    Titles, HostileTitles,
    ::testing::Values(TitleCase{"climbs up", "a/../b", "a-..-b.orvopro"}, TitleCase{"the parent", "..", "Untitled.orvopro"},
                      TitleCase{"this folder", ".", "Untitled.orvopro"}, TitleCase{"empty", "", "Untitled.orvopro"},
                      TitleCase{"a slash", "AC/DC", "AC-DC.orvopro"},
                      TitleCase{"a leading slash", "/etc/passwd", "-etc-passwd.orvopro"},
                      TitleCase{"a tab", "Lead\tPad", "Untitled.orvopro"},
                      TitleCase{"a line feed", "Lead\nPad", "Untitled.orvopro"},
                      TitleCase{"120 bytes of UTF-8", std::string(40, 'a') + [] {
                                    std::string s;
                                    for (int i = 0; i < 40; ++i) s += "\xC3\xA9";  // é
                                    return s;
                                }(),
                                std::string(40, 'a') + [] {
                                    std::string s;
                                    for (int i = 0; i < 40; ++i) s += "\xC3\xA9";
                                    return s;
                                }() + ".orvopro"}),
    [](const ::testing::TestParamInfo<TitleCase>& info) { return std::to_string(info.index); });

// The bank shown, not the one of the marked sound: its 32 programs, titles repeated or not.
TEST(SoundPage, ABankExportWritesTheShownBank) {
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    // The marked sound lies in bank 0 while bank 2 is shown, so an export that followed the mark
    // would write the wrong programs.
    page.selectSound(5);
    page.updateController();
    rig.tap(page.userBankSelect()->digiInc().get());  // user bank 2 shown
    ASSERT_EQ(page.getBankIdx(), 2);
    // 64 and 65 are the first two programs of bank 2. With equal titles the second file must take
    // another name instead of replacing the first.
    rig.rack.saveEditsToBank(64, "Twin", 0);
    rig.rack.saveEditsToBank(65, "Twin", 0);
    rig.tap(page.emailBankButton());
    chooseInSheet(page, "iTunes");
    const auto files = rig.mediaFiles();
    ASSERT_EQ(files.size(), 32u);
    // The files come sorted by name and not by program, and two programs may have the same coding.
    // Multisets ignore the order but still count repeats. A file that cannot be decoded becomes
    // "?", which then makes the sets differ.
    std::multiset<std::string> written, bank;
    for (const auto& [name, text] : files) written.insert(uncompressStrFromBase64(text).value_or("?"));
    for (int32_t p = 64; p < 96; ++p) bank.insert(rig.bankCoding(p));
    EXPECT_EQ(written, bank);
    // A name occurs at most once among the files, so the sum is 2 just when both exist.
    EXPECT_EQ(files.count("Twin.orvopro") + files.count("Twin1.orvopro"), 2u);
    EXPECT_EQ(page.shownAlert(), nullptr);
}

// A folder that takes no new data: no patch, no cut or temporary file, the old files intact,
// and one alert naming the reason for a sound and one for a whole bank.
class UnwritableMedia : public ::testing::TestWithParam<Unwritable> {};

TEST_P(UnwritableMedia, GetsNoPatchAndOneAlert) {
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    {
        // Written while the folder still takes data, and closed by the braces. It shows later
        // whether a failed export harms older files.
        std::ofstream old(rig.documents() + "/old.orvopro");
        old << "kept";
    }
    // The function gets the error number to expect and returns its findings as bits, which come
    // back in outcome.status. It uses no googletest expectations of its own.
    const ChildOutcome outcome = unwritableFolder(rig.documents(), GetParam(), [&](int expected) {
        const auto before = rig.mediaFiles();
        int failures = 0;
        page.iTunesSound();
        ui::AlertView* alert = page.shownAlert();
        // Looks for the system's text for that error, so a general message without the reason does
        // not pass.
        if (alert == nullptr || alert->title() != "Cannot save patch" ||
            alert->message().find(std::strerror(expected)) == std::string::npos)
            failures |= 1;
        // Closed before the bank's export, so that the next alert found belongs to the bank.
        if (alert != nullptr) alert->dismissWithClickedButtonIndex(0);
        // All 32 programs fail here, yet they must be gathered into one alert that says "32 of
        // 32".
        page.iTunesBank();
        alert = page.shownAlert();
        if (alert == nullptr || alert->message().find("32 of 32") == std::string::npos ||
            alert->message().find(std::strerror(expected)) == std::string::npos)
            failures |= 2;
        // The sound's alert was dismissed, so just the bank's may be left.
        if (rig.alertsShown() != 1) failures |= 4;
        if (rig.mediaFiles() != before) failures |= 8;
        // count comes before at, which throws if the name is missing.
        if (before.count("old.orvopro") == 0 || before.at("old.orvopro") != "kept") failures |= 16;
        return failures;
    });
    // Where the folder could not be made unwritable, the test is skipped with the reason instead
    // of failing.
    if (!outcome.ran) GTEST_SKIP() << outcome.why;
    // The bits add up: a status of 5 is 1 + 4, the sound's alert missing and the number of alerts
    // wrong.
    EXPECT_EQ(outcome.status, 0) << "1: no alert with the reason for the sound, 2: none for the bank, 4: not "
                                    "one alert, 8: files made or changed, 16: the old file lost";
}

INSTANTIATE_TEST_SUITE_P(Folders, UnwritableMedia,
                         ::testing::Values(Unwritable::ReadOnly, Unwritable::Full, Unwritable::SizeLimit));

// ---- mail

TEST(SoundPage, ASoundGoesByMailWithItsEscapedTitle) {
    SoundPagesRig rig;
    setMailComposerBackend(&rig.mail);
    SoundViewController& page = rig.soundPage();
    page.selectSound(33);
    rig.rack.saveEditsToBank(33, "My Sound", 0);
    // Changed after the save, so the attachment has to carry the edited sound and not the stored
    // one.
    rig.rack.setParam(kCutoff, 0.25f);
    rig.tap(page.emailSoundButton());
    chooseInSheet(page, "Email");
    ASSERT_EQ(rig.mail.made, 1);
    const MailMessage& m = rig.mail.message;
    // The space becomes "%20" in the subject, the body and the attachment's name alike.
    EXPECT_EQ(m.subject, "My%20Sound");
    EXPECT_TRUE(m.isHTML);
    EXPECT_EQ(m.body, "<HTML><head></head><body><h4>OrvoSynth</h4><p>Sound patch My%20Sound</p></body></HTML>");
    ASSERT_EQ(m.attachments.size(), 1u);
    EXPECT_EQ(m.attachments[0].fileName, "My%20Sound.orvopro");
    EXPECT_EQ(m.attachments[0].mimeType, "binary/octet-stream");
    EXPECT_EQ(uncompressStrFromBase64(m.attachments[0].data), rig.editCoding());
    // The composer lies over the main screen until its delegate is told the result; that call must
    // take it away again.
    EXPECT_EQ(rig.main->modalViewController(), rig.mail.composer.get());
    ASSERT_NE(rig.mail.delegate, nullptr);
    rig.mail.delegate->mailComposeControllerDidFinish(*rig.mail.composer, MailComposeResult::Sent);
    EXPECT_EQ(rig.main->modalViewController(), nullptr);

    // Line breaks and quotes of a title never reach the subject or the name as they are.
    rig.rack.saveEditsToBank(33, "a\r\nBcc: \"x\"", 0);
    // Called directly, without the button and the sheet, as their path has been tested above.
    page.emailSound();
    // The carriage return becomes %0D, the line feed %0A, the colon %3A, the space %20 and the
    // quote %22. A raw line break would end the subject's header line, and "Bcc:" would begin a
    // new one.
    EXPECT_EQ(rig.mail.message.subject, "a%0D%0ABcc%3A%20%22x%22");
    EXPECT_EQ(rig.mail.message.attachments.at(0).fileName, "a%0D%0ABcc%3A%20%22x%22.orvopro");
    // A sound sent by mail leaves no file behind in the media folder.
    EXPECT_TRUE(rig.mediaFiles().empty());
}

TEST(SoundPage, ABankGoesByMailAsThirtyTwoAttachments) {
    SoundPagesRig rig;
    setMailComposerBackend(&rig.mail);
    SoundViewController& page = rig.soundPage();
    // 4 * 32 + 3 = 131 lies in factory bank 4, whose programs 128 to 159 are expected below.
    page.selectSound(4 * kProgramsPerBank + 3);
    page.updateController();
    rig.rack.saveEditsToBank(4 * kProgramsPerBank + 1, "Fat Bass", 0);
    page.emailBank();
    ASSERT_EQ(rig.mail.made, 1);
    const MailMessage& m = rig.mail.message;
    EXPECT_EQ(m.subject, "OrvoSynth Bank");
    EXPECT_EQ(m.body, "<HTML><head></head><body><h4>OrvoSynth Bank</h4></body></HTML>");
    ASSERT_EQ(m.attachments.size(), 32u);
    // The attachments follow the order of the programs: number i is program 128 + i, so number 1
    // is the renamed "Fat Bass".
    for (int32_t i = 0; i < 32; ++i) {
        const MailAttachment& a = m.attachments[static_cast<size_t>(i)];
        const int32_t program = 4 * kProgramsPerBank + i;
        // Unlike the mail of a single sound, the bank's mail carries the titles unescaped.
        EXPECT_EQ(a.fileName, rig.title(program) + ".orvopro") << i;
        EXPECT_EQ(a.mimeType, "binary/octet-stream");
        EXPECT_EQ(uncompressStrFromBase64(a.data), rig.bankCoding(program)) << i;
    }
    EXPECT_EQ(m.attachments[1].fileName, "Fat Bass.orvopro") << "the plain title; the backend encodes it";
}

// Sets no mail backend, unlike the mail tests above. Both calls must then return without showing a
// composer.
TEST(SoundPage, NoMailAccountShowsNothing) {
    SoundPagesRig rig;
    SoundViewController& page = rig.soundPage();
    page.emailSound();
    page.emailBank();
    EXPECT_EQ(rig.main->modalViewController(), nullptr);
}

// ---- pictures (PNG files under reports/screens/ of the build tree)

class SoundPageSnapshot : public ::testing::TestWithParam<ui::Idiom> {};

TEST_P(SoundPageSnapshot, DrawsTheGridOverTheDisplay) {
    constexpr float kScale = 2.0f;
    SoundPagesRig rig(GetParam(), kScale);
    SoundViewController& page = rig.soundPage();
    page.selectSound(2 * kProgramsPerBank + 5);
    // Program 66 is in slot 2 of the first page, so it is in the picture. It is saved before
    // updateController(), so that the grid is drawn with the new title.
    rig.rack.saveEditsToBank(2 * kProgramsPerBank + 2, "Evolving Glass Pad In Motion", 0);  // shortened with "..."
    page.updateController();
    // Draws the frame first; the snapshot is written from the backend afterwards.
    rig.ui.backend.render(true);
    std::filesystem::create_directories(ORVO_SCREENS_DIR);
    const std::string file = std::string(ORVO_SCREENS_DIR) + "/SoundsView-" + ui::idiomName(GetParam()) + "@2x.png";
    ASSERT_TRUE(rig.ui.backend.writeSnapshot(file)) << file;
    // Pixels are not compared. The size just catches an empty or nearly empty file; the picture
    // itself is for looking at.
    EXPECT_GT(std::filesystem::file_size(file), 5000u);
}

// One picture for each idiom; the idiom is also in the file name, so the second does not overwrite
// the first.
INSTANTIATE_TEST_SUITE_P(Idioms, SoundPageSnapshot, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) { return std::string(ui::idiomName(info.param)); });

}  // namespace
}  // namespace orvo::library
