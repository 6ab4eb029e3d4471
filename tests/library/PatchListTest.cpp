// The patch-file list on a prepared main screen (the real rack and factory bank, ORVO_HOME in a
// folder of its own): which entries of the media folder are patch files, deleting, loading good
// and damaged patches, renaming, and the layout after a load at both idioms; pictures of the
// screen (PNG files under reports/screens/ of the build tree).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/KeyboardView.h"
#include "app/MainViewController.h"
#include "engine/core/Base64Coding.h"
#include "library/ITunesPatchViewController.h"
#include "platform/ui/controls/ActionSheet.h"
#include "platform/ui/controls/AlertView.h"
#include "platform/ui/controls/TextField.h"
#include "support/MainScreenFixture.h"
#include "support/PlatformTestSupport.h"
#include "library/FakeSoundPage.h"

namespace orvo::library {
namespace {

namespace fs = std::filesystem;
using app::MainViewController;
using app::Screen;

using test::FakeSoundPage;

// A main screen in a folder of its own, whose media folder the tests fill before the list is read.
class PatchListRig {
public:
    // Members are built in the order of their declaration: the folder, then the environment, then
    // the screen. So ORVO_HOME is already set when the rig is built, although rig is the only
    // public member and stands last.
    explicit PatchListRig(ui::Idiom idiom, float scale = 1.0f)
        : env_(home_), rig(home_.path(), idiom, scale, 1000, nullptr, {}, FakeSoundPage::registerAsSoundPage) {
        EXPECT_TRUE(rig.error().empty()) << rig.error();
    }

    MainViewController& main() { return *rig.main; }
    const std::string& media() { return main().mediaDir(); }
    std::string path(const std::string& name) { return media() + "/" + name; }
    // The temporary stream is closed at the end of the statement, so the data is in the file
    // before the next call. An existing file is replaced.
    void write(const std::string& name, const std::string& data) { std::ofstream(path(name)) << data; }
    // A missing file reads as an empty string, so a comparison with expected text fails instead of
    // throwing.
    std::string read(const std::string& name) {
        std::ifstream in(path(name));
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The folder's entries, with "/" after folders.
    std::set<std::string> entries() {
        std::set<std::string> names;
        // is_directory() follows links, so the test for a symlink keeps a link to a folder from
        // getting the slash.
        for (const auto& e : fs::directory_iterator(media()))
            names.insert(e.path().filename().string() + (e.is_directory() && !e.is_symlink() ? "/" : ""));
        return names;
    }

    // Shows the list (read anew).
    ITunesPatchViewController& show() {
        // Showing is what reads the folder, so files written before this call are listed and later
        // ones wait for the next reading.
        main().showITunesView(nullptr);
        auto* list = dynamic_cast<ITunesPatchViewController*>(main().screen(Screen::ITunes));
        EXPECT_NE(list, nullptr);
        EXPECT_TRUE(list->loadError().empty()) << list->loadError();
        return *list;
    }
    std::vector<std::string> shown(ITunesPatchViewController& list) {
        std::vector<std::string> names;
        for (const auto& item : list.listView()->list()) names.push_back(item->name());
        return names;
    }
    // The alert on the window, if one is shown.
    ui::AlertView* alert() {
        // Only direct children of the window's root view are searched, and hidden alerts are
        // passed over.
        for (const auto& v : rig.ui.window.rootView().subviews())
            if (auto* a = dynamic_cast<ui::AlertView*>(v.get()); a != nullptr && a->isVisible()) return a;
        return nullptr;
    }
    // Does nothing without an alert. Loops call it so that the next pass cannot take an old alert
    // for its own.
    void closeAlert() {
        if (ui::AlertView* a = alert()) a->dismissWithClickedButtonIndex(0);
    }
    // The rack's edit program as text.
    std::string editCoding() { return rig.rack.getCoding(main().currentInstrument()); }

private:
    // Sets the variable inside a constructor, which lets it happen in the initialiser list between
    // home_ and rig. A call in the body of PatchListRig would come after the screen was built.
    struct Home {
        explicit Home(test::TempDir& dir) { env.set("ORVO_HOME", dir.path()); }
        test::ScopedEnv env;
    };
    test::TempDir home_;
    Home env_;

public:
    // Destroyed first, while the environment and the folder still stand.
    test::PreparedMainScreen rig;
};

// ---- which entries are patch files

TEST(PatchListFiles, OnlyRegularPatchFilesAtTheTopAreListed) {
    PatchListRig r(ui::Idiom::Phone);
    r.write("a.orvopro", "x");
    r.write("a.orvoX", "x");
    r.write("c.wav", "x");
    fs::create_directory(r.path("d.orvopro"));
    fs::create_directory(r.path("sub"));
    r.write("sub/b.orvopro", "x");
    // A FIFO with a patch file's name: the extension alone must not be enough.
    ASSERT_EQ(::mkfifo(r.path("x.orvopro").c_str(), 0600), 0);
    // Link targets are relative and resolved from the link's own folder. A link counts as what it
    // leads to: this one reaches a regular file and is listed, while those to a folder, a FIFO and
    // nothing are not.
    fs::create_symlink("a.orvopro", r.path("link.orvopro"));
    fs::create_symlink("d.orvopro", r.path("dirlink.orvopro"));
    fs::create_symlink("x.orvopro", r.path("fifolink.orvopro"));
    fs::create_symlink("gone.orvopro", r.path("dangling.orvopro"));
    fs::create_symlink("c.wav", r.path("wavlink.wav"));
    ITunesPatchViewController& list = r.show();
    // Capitals sort first: after the common "a.orvo", 'X' comes before 'p'. An order that ignored
    // case would put a.orvopro on top.
    EXPECT_EQ(r.shown(list), (std::vector<std::string>{"a.orvoX", "a.orvopro", "link.orvopro"}));
    // With no earlier selection the first row is selected.
    EXPECT_EQ(list.getSelectedName(), "a.orvoX");
    EXPECT_EQ(list.getSelectedPath(), r.path("a.orvoX"));
    // The scrolled content is as high as the list itself, so the last row can be reached.
    EXPECT_FLOAT_EQ(list.scrollView()->contentSize().height, list.listView()->frame().height());
}

TEST(PatchListFiles, TheListFollowsTheFolderWhenShownAgain) {
    PatchListRig r(ui::Idiom::Phone);
    ITunesPatchViewController& list = r.show();
    EXPECT_TRUE(r.shown(list).empty());
    EXPECT_FALSE(list.getSelectedName().has_value());
    list.load();  // nothing selected: nothing happens
    EXPECT_EQ(r.alert(), nullptr);
    r.write("new.orvopro", "x");
    // The returned reference is not needed: the controller from the first call is kept and reads
    // the folder again, which the next check relies on.
    r.show();
    EXPECT_EQ(r.shown(list), std::vector<std::string>{"new.orvopro"});
}

TEST(PatchListFiles, TheListTogglesBetweenNameAndDateOrder) {
    PatchListRig r(ui::Idiom::Phone);
    r.write("a.orvopro", "x");
    r.write("b.orvopro", "x");
    // Only a.orvopro is dated back; b.orvopro keeps its fresh date, so date order is the reverse
    // of name order.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(r.path("a.orvopro"), old);
    ITunesPatchViewController& list = r.show();
    EXPECT_EQ(r.shown(list), (std::vector<std::string>{"a.orvopro", "b.orvopro"}));
    list.sort();
    EXPECT_EQ(list.sortMode(), MediaListController::kSortDates);
    EXPECT_EQ(r.shown(list), (std::vector<std::string>{"b.orvopro", "a.orvopro"})) << "newest first";
    list.sort();
    EXPECT_EQ(list.sortMode(), MediaListController::kSortNames) << "two orders only";
}

// ---- deleting

TEST(PatchListDelete, TheQuestionsAnswersRemoveOnlyShownPatchFiles) {
    // One answer to the sheet, with the folder and the list expected after it. The two differ
    // because the folder also holds entries that are not listed.
    struct Case {
        const char* what;
        int button;  // of the sheet: 0 the selected file, 1 all, 2 cancel
        std::set<std::string> left;
        std::vector<std::string> shown;  // the list afterwards
    };
    // These survive every answer: another type, a folder named like a patch, a file that came
    // after the reading, and a name whose last extension is not a patch's.
    const std::set<std::string> others{"c.wav", "d.orvopro/", "late.orvopro", "a.orvoX.txt"};
    auto with = [&](std::set<std::string> extra) {
        extra.insert(others.begin(), others.end());
        return extra;
    };
    // late.orvopro shows whether the folder was read again. "Delete All Files" leaves it, as it
    // was not on the list, and then lists it; "Cancel" reads nothing, so it is in the folder but
    // not on the list.
    const Case cases[] = {
        // After a removal the folder is read again: the file the desktop added shows.
        {"Delete b.orvopro", 0, with({"a.orvopro", "link.orvopro"}), {"a.orvopro", "late.orvopro", "link.orvopro"}},
        {"Delete All Files", 1, with({}), {"late.orvopro"}},
        {"Cancel", 2, with({"a.orvopro", "b.orvopro", "link.orvopro"}), {"a.orvopro", "b.orvopro", "link.orvopro"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh folder, since the one before may have deleted its files.
        PatchListRig r(ui::Idiom::Phone);
        r.write("a.orvopro", "x");
        r.write("b.orvopro", "x");
        r.write("c.wav", "keep");
        r.write("a.orvoX.txt", "keep");
        fs::create_directory(r.path("d.orvopro"));
        r.write("d.orvopro/inner.orvopro", "keep");
        // Listed by its own name, although its target is a .wav file. Deleting it must remove the
        // link and not c.wav.
        fs::create_symlink("c.wav", r.path("link.orvopro"));
        ITunesPatchViewController& list = r.show();
        // Selected before deleteFile(), because the sheet's title and first button name the
        // selected file.
        list.selectName("b.orvopro");
        r.write("late.orvopro", "came after the list was read");
        list.deleteFile();
        ui::ActionSheet* sheet = list.deleteActionSheet();
        ASSERT_NE(sheet, nullptr);
        EXPECT_EQ(sheet->title(), "Do you really want to delete b.orvopro ?");
        EXPECT_EQ(sheet->buttonTitle(c.button), std::vector<std::string>({"Delete b.orvopro", "Delete All Files",
                                                                          "Cancel"})[static_cast<size_t>(c.button)]);
        ASSERT_NE(sheet->buttonAt(c.button), nullptr);
        // The tap releases the sheet, so the sheet pointer must not be used after this line.
        r.rig.ui.tap(test::UiHarness::centerOf(*sheet->buttonAt(c.button)));
        EXPECT_EQ(list.deleteActionSheet(), nullptr) << "the sheet is released";
        EXPECT_EQ(r.entries(), c.left);
        EXPECT_EQ(r.read("c.wav"), "keep") << "a link's target stays";
        EXPECT_EQ(r.read("d.orvopro/inner.orvopro"), "keep");
        EXPECT_EQ(r.shown(list), c.shown);
    }
}

// ---- loading

// A patch of factory program p: the compressed coding as the sound page exports it.
std::string patchOf(PatchListRig& r, int32_t program) {
    // Takes the coding from the same call the load test compares with, so a patch that is packed
    // and loaded again must give equal text.
    return compressStrToBase64(r.rig.rack.getProgramCoding(program, 0)).value();
}

TEST(PatchListLoad, AValidPatchBecomesTheEditProgramAndTheSoundPageShows) {
    for (ui::Idiom idiom : {ui::Idiom::Phone, ui::Idiom::Tablet}) {
        SCOPED_TRACE(ui::idiomName(idiom));
        PatchListRig r(idiom);
        const std::string wanted = r.rig.rack.getProgramCoding(70, 0);
        // Without this difference the comparison after the load would pass even if nothing had
        // been loaded.
        ASSERT_NE(r.editCoding(), wanted) << "the program shown at start differs from the patch";
        // The line feed after the coding must not keep the patch from loading.
        r.write("Bell.orvopro", patchOf(r, 70) + "\n");
        ITunesPatchViewController& list = r.show();
        ASSERT_EQ(list.getSelectedName(), "Bell.orvopro");
        EXPECT_EQ(list.view()->superview(), r.main().view().get());
        // The sound page may not exist yet. The count then starts at 0, and a page made by the
        // load still has to be refreshed at least once.
        auto* soundBefore = dynamic_cast<FakeSoundPage*>(r.main().screen(Screen::Sound));
        const int refreshesBefore = soundBefore != nullptr ? soundBefore->refreshes : 0;
        r.rig.ui.tap(test::UiHarness::centerOf(*list.loadButton()));
        EXPECT_EQ(r.alert(), nullptr);
        EXPECT_EQ(r.editCoding(), wanted);
        auto* sound = dynamic_cast<FakeSoundPage*>(r.main().screen(Screen::Sound));
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(r.main().lastViewController(), sound) << "the sound page is shown";
        EXPECT_GT(sound->refreshes, refreshesBefore);
        EXPECT_EQ(list.view()->superview(), nullptr) << "the list leaves";
        // What comes back beside the sound page depends on the idiom: three panels on the tablet,
        // the keyboard on the phone.
        if (idiom == ui::Idiom::Tablet) {
            for (Screen panel : {Screen::Perform, Screen::Keys, Screen::XY}) {
                ASSERT_NE(r.main().screen(panel), nullptr);
                EXPECT_EQ(r.main().screen(panel)->view()->superview(), r.main().view().get())
                    << "the start layout's panels";
            }
        } else {
            EXPECT_NE(r.main().keysView(), nullptr);
            EXPECT_EQ(r.main().keysView()->superview(), r.main().view().get()) << "the keyboard comes back";
        }
    }
}

// Writes a sparse file of size bytes.
void sparseFile(const std::string& path, off_t size) {
    // ftruncate sets the length without writing data, so even 100 MiB takes hardly any disk space.
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(PatchListLoad, WhatDoesNotDecodeAlertsAndChangesNothing) {
    PatchListRig r(ui::Idiom::Phone);
    // 64 MiB of one letter shrink to under 1 MiB of text. A limit on the file's size would let it
    // through; only a limit on the unpacked size can stop it.
    const std::string bomb = compressStrToBase64(std::string(64u << 20, 'A')).value();
    ASSERT_LT(bomb.size(), size_t{1} << 20) << "the bomb itself is small enough to be read";
    // Unpacks without error, so the refusal has to come from reading the text as a coding.
    const std::string notCoding = compressStrToBase64("OrvoSynth\tbut not a bank\n").value();
    const std::string valid = patchOf(r, 70);
    struct Case {
        const char* name;
        std::string data;
    };
    // Each case fails at another stage. The cut patch is halved and rounded down to a multiple of
    // 4, for example 1002 to 501 to 500 characters: its Base64 groups stay whole and the
    // compressed data inside ends early.
    const std::vector<Case> cases{
        {"garbage.orvopro", "this is not a patch at all, only some words!\n"},
        {"base64.orvopro", "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVo-"},  // Base64 of letters, not zlib
        {"bomb.orvopro", bomb},
        {"text.orvopro", notCoding},
        {"cut.orvopro", valid.substr(0, valid.size() / 2 / 4 * 4)},
        {"empty.orvopro", ""},
    };
    for (const Case& c : cases) r.write(c.name, c.data);
    sparseFile(r.path("huge.orvopro"), off_t{100} << 20);
    // Written as a regular file first, because a FIFO would not be listed and so could not be
    // selected.
    r.write("fifo.orvopro", valid);
    ITunesPatchViewController& list = r.show();
    // The desktop puts a FIFO where a patch was listed.
    ASSERT_EQ(::unlink(r.path("fifo.orvopro").c_str()), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, and none does here. The
    // load has to notice what the path has become since the list was read.
    ASSERT_EQ(::mkfifo(r.path("fifo.orvopro").c_str(), 0600), 0);

    const std::string before = r.editCoding();
    // These two are not in cases because their content does not come from the loop that writes the
    // files.
    std::vector<std::string> names{"huge.orvopro", "fifo.orvopro"};
    for (const Case& c : cases) names.push_back(c.name);
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        list.selectName(name);
        // Makes sure the name is on the list; otherwise load() would try the file selected before.
        ASSERT_EQ(list.getSelectedName(), name);
        const auto start = std::chrono::steady_clock::now();
        list.load();
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "no wait on the file";
        ui::AlertView* alert = r.alert();
        ASSERT_NE(alert, nullptr) << "an alert tells why";
        EXPECT_EQ(alert->title(), "Cannot Load Patch");
        EXPECT_NE(alert->message().find(name), std::string::npos) << alert->message();
        r.closeAlert();
        EXPECT_EQ(r.editCoding(), before) << "the program stays";
        EXPECT_EQ(r.main().lastViewController(), &list) << "the list stays";
    }
}

// ---- renaming

TEST(PatchListRename, TypedNamesKeepThePatchExtensionAndReplaceNothing) {
    // For a refused name, result is the old one, so the same checks serve both outcomes: the old
    // content is found under result and no other entry has appeared.
    struct Case {
        const char* what;
        std::string typed;
        std::string result;  // the name the file has afterwards
        bool alert;
    };
    const std::string longBase(247, 'x');  // with ".orvopro" exactly 255 bytes
    // The typed extension is dropped and the file's own put on: "new.wav" gives "new" and then
    // "new.orvopro". So "old.wav" is the file's present name and no clash, "taken" meets
    // taken.orvopro, and ".wav" leaves no base at all.
    const std::vector<Case> cases{
        {"another extension", "new.wav", "new.orvopro", false},
        {"no extension", "Pad Sweep", "Pad Sweep.orvopro", false},
        {"UTF-8", "Glocke é", "Glocke é.orvopro", false},
        {"unchanged text", "old.orvopro", "old.orvopro", false},
        {"the same name by its base", "old.wav", "old.orvopro", false},
        {"255 bytes", longBase, longBase + ".orvopro", false},
        {"256 bytes", longBase + "y", "old.orvopro", true},
        {"an existing file", "taken", "old.orvopro", true},
        {"a slash", "a/b", "old.orvopro", true},
        {"up the tree", "../up", "old.orvopro", true},
        {"a tab", "a\tb", "old.orvopro", true},
        {"a line feed", "a\nb", "old.orvopro", true},
        {"an empty base", ".wav", "old.orvopro", true},
        {"a dot", ".", "old.orvopro", true},
        {"two dots", "..", "old.orvopro", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PatchListRig r(ui::Idiom::Phone);
        r.write("old.orvopro", "old patch");
        r.write("taken.orvopro", "another patch");
        // Puts old.orvopro on row 1. The name of x's sorts behind taken.orvopro and moves the file
        // to row 2, so the selection must follow the name and not the row number.
        r.write("a.orvopro", "first row");
        ITunesPatchViewController& list = r.show();
        list.selectName("old.orvopro");
        r.rig.ui.tap(test::UiHarness::centerOf(*list.renameButton()));
        // The controller keeps the name from the start of the edit; the move later works from it.
        EXPECT_EQ(list.oldName(), "old.orvopro");
        EXPECT_FALSE(list.loadButton()->isEnabled()) << "edit buttons off while typing";
        const int row = list.listView()->selIdx();
        // Held: the refresh after the edit replaces the row views.
        const ui::TextFieldPtr held = list.listView()->nameViews()[static_cast<size_t>(row)];
        ui::TextField& field = *held;
        ASSERT_TRUE(field.isEditing());
        field.setText(c.typed);
        // Return goes through the backend like a real key, ends the edit and starts the rename.
        r.rig.ui.backend.pressKey(ui::Key::Return);
        EXPECT_FALSE(field.isEditing());
        EXPECT_TRUE(list.loadButton()->isEnabled());
        EXPECT_EQ(r.alert() != nullptr, c.alert);
        if (c.alert) {
            EXPECT_EQ(r.alert()->title(), "Cannot Rename");
            r.closeAlert();
        }
        // The content shows that the file was moved, not made anew.
        EXPECT_EQ(r.read(c.result), "old patch");
        EXPECT_EQ(r.read("taken.orvopro"), "another patch");
        EXPECT_EQ(r.entries(), (std::set<std::string>{"a.orvopro", "taken.orvopro", c.result}));
        EXPECT_EQ(list.getSelectedName(), c.result) << "the row of the file's name is selected";
    }
}

TEST(PatchListRename, TheNameTakenWhenTheEditBeganIsMoved) {
    PatchListRig r(ui::Idiom::Phone);
    r.write("a.orvopro", "a");
    r.write("b.orvopro", "b");
    ITunesPatchViewController& list = r.show();
    list.selectName("b.orvopro");
    list.rename();
    // Row 1 is b.orvopro, the one being edited.
    const ui::TextFieldPtr held = list.listView()->nameViews()[1];
    ui::TextField& field = *held;
    field.setText("c");
    // The selection moves under the open field (as a refresh could): the file of the edit moves.
    list.listView()->setSelIdx(0);
    // Called directly, without a key press, while row 0 is selected. If the move went by the
    // selection, a.orvopro would be gone and c.orvopro would read "a".
    list.textFieldShouldReturn(field);
    EXPECT_EQ(r.entries(), (std::set<std::string>{"a.orvopro", "c.orvopro"}));
    EXPECT_EQ(r.read("c.orvopro"), "b");
}

TEST(PatchListRename, AMoveThatFailsIsAlertedAndMovesNothing) {
    PatchListRig r(ui::Idiom::Phone);
    r.write("old.orvopro", "old patch");
    ITunesPatchViewController& list = r.show();
    // The only file is selected on showing, so no selectName() is needed.
    list.rename();
    const ui::TextFieldPtr held = list.listView()->nameViews()[0];
    ui::TextField& field = *held;
    // The desktop takes the file away while the name is typed.
    ASSERT_EQ(::unlink(r.path("old.orvopro").c_str()), 0);
    field.setText("new");
    r.rig.ui.backend.pressKey(ui::Key::Return);
    ASSERT_NE(r.alert(), nullptr);
    EXPECT_TRUE(r.entries().empty());
    // The list is read again even after a failed move, so the vanished file leaves it too.
    EXPECT_TRUE(r.shown(list).empty());
}

// ---- pictures

TEST(PatchListPicture, BothIdiomsWithPatchFiles) {
    for (ui::Idiom idiom : {ui::Idiom::Phone, ui::Idiom::Tablet}) {
        // Scale 2 matches the "@2x" in the picture's name.
        PatchListRig r(idiom, 2.0f);
        // One letter of content is enough: the list shows files by name and type, and nothing is
        // loaded here.
        for (const char* name : {"Analog Brass.orvopro", "Bell Pad.orvopro", "Deep Bass.orvopro", "Glass Keys.orvopro",
                                 "Warm Strings.orvopro", "Wobble Lead.orvopro", "Zither.orvopro", "Old Patch.orvoX"})
            r.write(name, "x");
        ITunesPatchViewController& list = r.show();
        list.selectName("Deep Bass.orvopro");
        // Makes missing parent folders too and is content if the folder exists.
        fs::create_directories(ORVO_SCREENS_DIR);
        // A frame is drawn after the selection, so the snapshot shows the selected row.
        r.rig.ui.backend.render(true);
        const std::string path = std::string(ORVO_SCREENS_DIR) + "/iTunesPatchView-" + ui::idiomName(idiom) + "@2x.png";
        EXPECT_TRUE(r.rig.ui.backend.writeSnapshot(path)) << path;
    }
}

}  // namespace
}  // namespace orvo::library
