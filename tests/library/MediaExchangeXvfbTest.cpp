// The AudioCopy panels on the prepared media screen in a real X window at both idioms, played by
// pointer gestures that xdotool sends under a private Xvfb: the export sheet's "Sonoma
// Pasteboard" shows the copy panel, whose "Copy" puts the selected file on the next history
// board and the general pasteboard; the import sheet's shows the paste panel, whose chosen row
// is pasted into a new file of the list. Pictures of both panels as the window shows them go to
// reports/screens (the window and the gestures: support/XvfbPointerTest.h).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MainViewController.h"
#include "library/AudioCopyNames.h"
#include "library/AudioCopyPanel.h"
#include "library/AudioCopyPaste.h"
#include "library/AudioPastePanel.h"
#include "library/HideView.h"
#include "library/MediaViewController.h"
#include "platform/pasteboard/GeneralPasteboard.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/controls/ActionSheet.h"
#include "support/MainScreenFixture.h"
#include "support/SoundFileTestSupport.h"
#include "support/XvfbPointerTest.h"

namespace orvo::library {
namespace {

namespace fs = std::filesystem;
using app::Screen;
using test::Button;
using test::Gesture;
using ui::Point;

constexpr float kPictureScale = 2.0f;  // pixels per point of the pictures
constexpr auto kJobDeadline = std::chrono::seconds(20);

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MediaExchangeXvfbTest : public test::XvfbPointerTest, public ::testing::WithParamInterface<ui::Idiom> {
protected:
    MediaExchangeXvfbTest() : XvfbPointerTest("OrvoMediaExchangeXvfbTest") { idiom_ = GetParam(); }

    void SetUp() override {
        XvfbPointerTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        env.set("ORVO_HOME", home.path());
    }
    void TearDown() override {
        rig.reset();
        general.reset();
    }

    bool didFinishLaunching(ui::Application& app, const ui::LaunchOptions&) override {
        window_ = &app.window();
        rig = std::make_unique<test::PreparedMainScreen>(home.path(), idiom_, kPictureScale, 1000, nullptr,
                                                         std::string(), nullptr, &app.window());
        if (!rig->error().empty()) return false;
        general = std::make_unique<MemoryGeneralPasteboard>(rig->loop);
        auto owned = std::make_unique<AudioCopyPaste>(PasteboardStore(boards.path()), [](const std::string&) {});
        layer = owned.get();
        // A second of a stereo ramp: every frame differs, so a paste out of place shows.
        std::vector<int16_t> samples(44100 * 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>((i * 7) % 20000 - 10000);
        source = rig->main->mediaDir() + "/Take.wav";
        test::writePcm16Wave(source, 44100, 2, samples);
        rig->main->showMediaView(nullptr);
        media_ = dynamic_cast<MediaViewController*>(rig->main->screen(Screen::Media));
        if (media_ == nullptr) return false;
        media_->setPasteboards(std::move(owned), general.get());
        return true;
    }

    // Runs the main screen's loop (where the panels' workers report) until done() holds.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + kJobDeadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            rig->loop.runOnce(false);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // What the general pasteboard offers as WAVE audio, joined; empty when nothing.
    std::string generalAudio() {
        bool answered = false;
        std::string bytes;
        general->requestItems(std::string(kAudioWaveType), [&](PasteboardItemsReply reply) {
            answered = true;
            for (const GeneralPasteboardItem& item : reply.items) bytes += item.data();
        });
        EXPECT_TRUE(pumpUntil([&] { return answered; }));
        return bytes;
    }

    // The button of the shown sheet titled "Sonoma Pasteboard".
    static std::function<const ui::View*()> sonomaEntry(std::function<ui::ActionSheet*()> sheet) {
        return [sheet]() -> const ui::View* {
            ui::ActionSheet* s = sheet();
            if (s == nullptr) return nullptr;
            for (int i = 0; i < s->numberOfButtons(); ++i)
                if (s->buttonTitle(i) == MediaViewController::kEntrySonoma) return s->buttonAt(i);
            return nullptr;
        };
    }

    // A press and a release on the view at the moment of the press; check after the release.
    std::vector<Gesture> press(const std::string& name, std::function<const ui::View*()> view,
                               std::function<void()> check) {
        return {Gesture{"press " + name, centreOf(std::move(view)), Button::Down, nullptr, nullptr},
                Gesture{"release " + name, nullptr, Button::Up, nullptr, std::move(check)}};
    }

    // Where a touch closes the shown panel: beside it where the screen leaves room, else its
    // "Done" (the phone's screen is the panel's size).
    std::function<Point()> besideOrDone(std::function<ui::Button*()> done) {
        if (idiom_ == ui::Idiom::Tablet) return [] { return Point{20.0f, 40.0f}; };
        return centreOf([done] { return done(); });
    }

    void checkPanelShown(const ui::View* panel) {
        ASSERT_NE(panel, nullptr);
        ASSERT_NE(media_->hideView(), nullptr);
        EXPECT_EQ(panel->superview(), media_->hideView());
        const ui::Rect layerBounds = media_->hideView()->bounds();
        EXPECT_EQ(panel->frame().size, (ui::Size{MediaViewController::kPanelWidth, MediaViewController::kPanelHeight}));
        EXPECT_EQ(panel->frame().origin,
                  (Point{(layerBounds.size.width - MediaViewController::kPanelWidth) * 0.5f,
                         (layerBounds.size.height - MediaViewController::kPanelHeight) * 0.5f}));
    }

    // The window's whole tree drawn at kPictureScale into reports/screens.
    void picture(const std::string& name) {
        const ui::Size logical = ui::logicalSize(idiom_);
        const int w = static_cast<int>(logical.width * kPictureScale);
        const int h = static_cast<int>(logical.height * kPictureScale);
        ui::Bitmap frame(w, h);
        window_->render(frame, ui::Viewport::fit(logical, w, h), true);
        window_->invalidateAll();  // the real window draws its next frame whole again
        fs::create_directories(ORVO_SCREENS_DIR);
        const std::string path = std::string(ORVO_SCREENS_DIR) + "/" + name + "-" + ui::idiomName(idiom_) + "@2x.png";
        EXPECT_TRUE(frame.writePng(path)) << path;
    }

    std::function<Point()> firstRow() {
        return [this] {
            const ui::View& v = *media_->listView();
            return v.convertPointToView({v.bounds().width() / 3.0f, 12.5f}, nullptr);
        };
    }

    ::orvo::test::TempDir home;
    ::orvo::test::TempDir boards;
    std::unique_ptr<test::PreparedMainScreen> rig;
    std::unique_ptr<MemoryGeneralPasteboard> general;
    AudioCopyPaste* layer = nullptr;
    MediaViewController* media_ = nullptr;
    ui::Window* window_ = nullptr;
    std::string source;
    std::string pasted;  // the pasted file, once the paste finished
};

TEST_P(MediaExchangeXvfbTest, ACopyLandsOnBothBoardsAndItsPasteInTheList) {
    std::vector<Gesture> script;
    const auto add = [&script](std::vector<Gesture> gestures) {
        script.insert(script.end(), gestures.begin(), gestures.end());
    };
    add({Gesture{"press the take's row", firstRow(), Button::Down, nullptr, nullptr},
         Gesture{"release", nullptr, Button::Up, nullptr,
                 [this] { EXPECT_EQ(media_->getSelectedName(), "Take.wav"); }}});

    // The copy: export sheet, its entry, the copy panel's "Copy".
    add(press("Export", [this] { return media_->exportButton(); },
              [this] { ASSERT_NE(sonomaEntry([this] { return media_->exportActionSheet(); })(), nullptr); }));
    add(press("the export sheet's Sonoma Pasteboard", sonomaEntry([this] { return media_->exportActionSheet(); }),
              [this] {
                  EXPECT_EQ(media_->exportActionSheet(), nullptr);
                  checkPanelShown(media_->copyPanel());
                  picture("AudioCopyPanel-window");
              }));
    const int32_t indexBefore = 0;  // a fresh store's ring index
    add(press("Copy", [this] { return media_->copyPanel() ? &media_->copyPanel()->copyButton() : nullptr; },
              [this, indexBefore] {
                  AudioCopyPanel* panel = media_->copyPanel();
                  ASSERT_NE(panel, nullptr);
                  ASSERT_TRUE(pumpUntil([&] { return !panel->isCopying(); }));
                  EXPECT_EQ(panel->status().rfind("Copied", 0), 0u) << panel->status();
                  // The next board of the ring holds the copy under the field's name.
                  EXPECT_EQ(layer->getPasteIndex(), (indexBefore + 1) % audiocopy::kHistoryBoards);
                  const auto info = layer->getMostRecentPasteInfo();
                  ASSERT_TRUE(info);
                  EXPECT_EQ(info->at(audiocopy::kCopyNameKey).string(), AudioCopyPanel::kDefaultCopyName);
                  EXPECT_EQ(info->at(audiocopy::kChannelsKey).toInt(), 2);
                  EXPECT_EQ(generalAudio(), fileBytes(source)) << "the whole file on the general pasteboard";
              }));
    add({Gesture{"touch beside the copy panel", besideOrDone([this] {
                     return media_->copyPanel() ? &media_->copyPanel()->doneButton() : nullptr;
                 }),
                 Button::Down, nullptr, nullptr},
         Gesture{"release", nullptr, Button::Up, nullptr, [this] {
                     EXPECT_EQ(media_->hideView(), nullptr);
                     EXPECT_EQ(media_->copyPanel(), nullptr);
                     EXPECT_EQ(media_->fileList().size(), 1u);
                 }}});

    // The paste: import sheet, its entry, the history board's row, "Paste".
    add(press("Import", [this] { return media_->importButton(); }, nullptr));
    add(press("the import sheet's Sonoma Pasteboard", sonomaEntry([this] { return media_->importActionSheet(); }),
              [this] {
                  checkPanelShown(media_->pastePanel());
                  AudioPastePanel* panel = media_->pastePanel();
                  ASSERT_NE(panel, nullptr);
                  ASSERT_TRUE(pumpUntil([&] { return !panel->status().empty(); }));
                  // The general pasteboard first, then the board just copied to.
                  ASSERT_EQ(panel->entries().size(), 2u);
                  EXPECT_EQ(panel->entries()[0].board, audiocopy::kGeneralPasteboardName);
                  EXPECT_EQ(panel->entries()[1].board, AudioCopyPaste::historyBoardName(layer->getPasteIndex()));
                  EXPECT_FALSE(panel->pasteButton().isEnabled());
              }));
    add(press("the history board's row",
              [this] { return media_->pastePanel() ? media_->pastePanel()->rowButton(1) : nullptr; },
              [this] {
                  ASSERT_NE(media_->pastePanel(), nullptr);
                  EXPECT_EQ(media_->pastePanel()->chosen(), std::optional<size_t>(1));
                  EXPECT_TRUE(media_->pastePanel()->pasteButton().isEnabled());
                  picture("AudioPastePanel-window");
              }));
    add(press("Paste", [this] { return media_->pastePanel() ? &media_->pastePanel()->pasteButton() : nullptr; },
              [this] {
                  AudioPastePanel* panel = media_->pastePanel();
                  ASSERT_NE(panel, nullptr);
                  ASSERT_TRUE(pumpUntil([&] { return !panel->isPasting(); }));
                  EXPECT_TRUE(media_->didAudioPaste()) << panel->status();
                  ASSERT_TRUE(media_->audioPastePath());
                  pasted = *media_->audioPastePath();
                  EXPECT_EQ(fs::path(pasted).parent_path(), fs::path(rig->main->mediaDir()));
              }));
    add({Gesture{"touch beside the paste panel", besideOrDone([this] {
                     return media_->pastePanel() ? &media_->pastePanel()->doneButton() : nullptr;
                 }),
                 Button::Down, nullptr, nullptr},
         Gesture{"release", nullptr, Button::Up, nullptr, [this] {
                     EXPECT_EQ(media_->hideView(), nullptr);
                     EXPECT_EQ(media_->pastePanel(), nullptr);
                     // Listed and selected; its audio is the take's, frame for frame.
                     const std::string name = fs::path(pasted).filename().string();
                     EXPECT_EQ(name, MediaViewController::pasteFileName(AudioCopyPanel::kDefaultCopyName));
                     ASSERT_EQ(media_->fileList().size(), 2u);
                     EXPECT_EQ(media_->getSelectedName(), name);
                     const std::string in = fileBytes(source);
                     const std::string out = fileBytes(pasted);
                     ASSERT_GE(out.size(), 44u);
                     ASSERT_GE(in.size(), 44u);
                     EXPECT_EQ(out.substr(out.size() - 44100 * 4), in.substr(in.size() - 44100 * 4));
                 }}});
    play(script);
}

INSTANTIATE_TEST_SUITE_P(Idioms, MediaExchangeXvfbTest, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             return std::string(ui::idiomName(info.param));
                         });

}  // namespace
}  // namespace orvo::library
