// Tests of the sharing service's upload and import panels on a prepared main screen (offscreen),
// made from their interface files by the media screen, with the application's client signed in
// against the scripted mock service on loopback: fields, states, texts, progress, cancelling,
// the track rows, previews and imports into the media folder.
#include <dirent.h>
#include <sys/resource.h>

#include <csignal>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/DigiButton.h"
#include "library/MediaRig.h"
#include "library/SoundCloudClient.h"
#include "library/SoundCloudImportViewController.h"
#include "library/SoundCloudUploadViewController.h"
#include "platform/audio/StreamPlayer.h"
#include "platform/auth/OAuthFlow.h"
#include "platform/base/Folders.h"
#include "platform/base/OrvoLog.h"
#include "platform/ui/Idiom.h"
#include "support/RunLoopUntil.h"
#include "support/SignInBrowser.h"
#include "support/SignedInSharing.h"

namespace orvo::library {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using test::MediaRig;

// A limit for failing waits only; a wait whose condition comes true returns at once.
constexpr double kDeadlineSeconds = 20.0;

std::string titleOf(ui::Button* button) {
    if (button == nullptr) return "<none>";
    if (auto* digi = dynamic_cast<app::DigiButton*>(button)) return digi->digiTitle() != nullptr ? digi->digiTitle() : "";
    return button->title();
}

// The media screen with a signed-in client on the mock, and its two panels from their files.
class SharingPanelRig : public MediaRig, public test::SignedInSharing {
public:
    // ASSERT cannot be used in a constructor, so success is kept in started, and each test asserts
    // it before it touches a panel.
    explicit SharingPanelRig(ui::Idiom idiom = ui::Idiom::Tablet, float scale = 1.0f) : MediaRig(idiom, scale) {
        // Leaves started false, so a rig whose screen could not be prepared fails the test at that
        // first check.
        if (!ready()) return;
        // The client and the panels run on the screen's loop, the same one that runUntil drives.
        RunLoop::setMain(&screen.loop);
        std::string error;
        started = startSharing(screen.loop, tokens.path(), error);
        if (!started) ADD_FAILURE() << error;
    }
    // Runs before the base classes are destroyed, so the main loop pointer is taken back while the
    // screen's loop still exists.
    ~SharingPanelRig() { RunLoop::setMain(nullptr); }

    bool runUntil(const std::function<bool()>& done, double seconds = kDeadlineSeconds) {
        return test::runLoopUntil(screen.loop, done, seconds);
    }
    void runFor(double seconds) { runUntil([] { return false; }, seconds); }

    // Shows the media screen with the client and a screen maker that keeps what it makes.
    MediaViewController& media() {
        // May be called again during a test, as several do to look at the media screen after a
        // panel has closed.
        MediaViewController& m = show();
        attachTo(m, main());
        return m;
    }
    // Takes the user's way: select a file in the list, then choose the export. The client must be
    // signed in, since otherwise a sign-in page comes up first and no panel is made.
    SoundCloudUploadViewController& upload(const std::string& selected) {
        MediaViewController& m = media();
        m.selectName(selected);
        m.exportSoundCloud();
        EXPECT_NE(uploadPanel, nullptr);
        return *uploadPanel;
    }
    // The tracks are served before the panel opens, because opening it requests the list. The wait
    // needs at least one listed track, so this helper does not suit an empty list or a reply that
    // is not one.
    SoundCloudImportViewController& import(const std::string& tracksJson) {
        serveTracks(tracksJson);
        media().importSoundCloud();
        EXPECT_NE(importPanel, nullptr);
        EXPECT_TRUE(runUntil([&] { return importPanel && !importPanel->tracks().empty(); }));
        return *importPanel;
    }
    // The panel listing one downloadable track of that title, downloaded from "/tracks/1/download".
    SoundCloudImportViewController& importOne(const std::string& title) {
        // Has neither a stream, a date nor a duration: enough for downloads, not for previews.
        // Tests set the download's own route afterwards, when the list has already been loaded.
        return import(Json::array({{{"title", title}, {"downloadable", true},
                                    {"download_url", mock.url("/tracks/1/download")}}})
                          .dump());
    }
    // Import folders left in the temporary folder.
    static int leftTemporaries() {
        int count = 0;
        // With an error code the iterator does not throw, and a folder that cannot be opened
        // counts as 0. Tests compare counts before and after, since the temporary folder may hold
        // folders from elsewhere.
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(temporaryDir(), ignored))
            if (e.path().filename().string().rfind("orvo-import-", 0) == 0) ++count;
        return count;
    }

    test::TempDir tokens;
    bool started = false;
};

// ---- sign-in

TEST(SharingSignInFlow, TheBrowsersReturnSignsInAndTheWaitingPanelShows) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    // The rig starts signed in, so the test signs out first to make the import ask for the
    // browser.
    r.client->resetAuthentication();
    MediaViewController& media = r.media();
    // The sign-in's reports are passed on to the media screen, which is how it learns that the
    // panel it holds back may be shown.
    r.reports.listener = &media;
    media.importSoundCloud();
    ASSERT_TRUE(r.runUntil([&] { return !r.reports.page.empty(); }));
    // Only the page was prepared; the panel must not exist before the sign-in is complete.
    EXPECT_EQ(r.importPanel, nullptr);
    // The browser: the service answers the sign-in page with a 302 to the return.
    const std::string query = r.reports.page.substr(r.reports.page.find('?') + 1);
    // The query may fail to parse, hence the optional. The state found in it has to go back
    // unchanged in the redirect below.
    const auto fields = parseQuery(query);
    ASSERT_TRUE(fields);
    std::string state;
    for (const auto& [name, value] : *fields)
        if (name == "state") state = value;
    ASSERT_FALSE(state.empty());
    // The track list is served as well, because the panel requests it as soon as it is shown.
    r.mock.setRoutes(Json::array({
                         {{"path", "/connect"}, {"redirect", "orvopro-oa2://oauth?code=c0de-9&state=" + state}},
                         {{"method", "POST"}, {"path", "/oauth2/token"},
                          {"body", R"({"access_token": "acc-2", "refresh_token": "ref-2"})"}},
                         {{"path", "/me/tracks"}, {"body", "[]"}},
                     })
                         .dump());
    const std::string back = test::followSignInPage(r.screen.loop, r.mock, r.reports.page);
    ASSERT_FALSE(back.empty());
    EXPECT_TRUE(r.client->handleRedirect(back));
    // Nothing calls the import a second time: the return alone must bring up the panel that was
    // asked for earlier.
    ASSERT_TRUE(r.runUntil([&] { return r.importPanel != nullptr; }));
    EXPECT_TRUE(r.client->isSignedIn());
    EXPECT_EQ(media.innerView(), r.importPanel->view().get());
    ASSERT_TRUE(r.runUntil([&] { return r.requests("/me/tracks").size() == 1; }));
    // "acc-2" comes from this sign-in and not from the tokens the rig started with, so the panel
    // uses the new ones.
    EXPECT_EQ(r.requests("/me/tracks")[0]["authorization"], "Bearer acc-2");
    // Flushed so that the search below covers lines that were still waiting to be written.
    OrvoLogFlush();
    const std::string log = test::readText(logDir() + "/log.txt");
    for (const char* secret : {"c0de-9", "acc-2", "ref-2"}) EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    // Detached before the rig is torn down, so no late report reaches the media screen while it
    // goes away.
    r.reports.listener = nullptr;
}

// ---- upload

TEST(SharingUpload, StartsPrivateWithTheSelectedNameAndStepsItsLicences) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    // 441 frames at 44100 per second, a tone of 10 ms: the panel needs a real file to select, but
    // its length does not matter.
    test::writeSineWave(r.path("Take 1.wav"), 44100, 441, 440.0);
    SoundCloudUploadViewController& panel = r.upload("Take 1.wav");
    ASSERT_TRUE(r.panelShown(panel));
    EXPECT_EQ(panel.nameTextField()->text(), "Take 1.wav");
    EXPECT_EQ(titleOf(panel.sharingButton()), "Private");
    EXPECT_EQ(titleOf(panel.patchButton()), "NO");
    EXPECT_EQ(titleOf(panel.licenseButton()), "ALL Rights Reserved");
    EXPECT_EQ(panel.progressView()->progress(), 0.0f);
    // In the order of the steps. The panel starts at "ALL Rights Reserved", so seven steps pass
    // the six others and wrap round to it.
    const std::vector<std::string> titles = {"Creative Commons", "CC Noncommercial", "CC No Derivatives",
                                             "CC Share Alike",   "CC NC Non Derivates", "CC NC Share Alike",
                                             "ALL Rights Reserved"};
    for (const std::string& title : titles) {
        panel.license();
        EXPECT_EQ(titleOf(panel.licenseButton()), title);
    }
    // One call each switches from the starting values checked above, Private and NO.
    panel.sharing();
    panel.addPatchToggle();
    EXPECT_EQ(titleOf(panel.sharingButton()), "Public");
    EXPECT_EQ(titleOf(panel.patchButton()), "YES");
    // Renaming: the field takes the typing, return gives it up and disables it.
    panel.rename();
    EXPECT_TRUE(panel.nameTextField()->isEnabled());
    EXPECT_TRUE(panel.nameTextField()->isEditing());
    // False leaves the field's own handling of the return key out; the panel has already ended the
    // editing itself.
    EXPECT_FALSE(panel.textFieldShouldReturn(*panel.nameTextField()));
    EXPECT_FALSE(panel.nameTextField()->isEnabled());
    // A total of 0 shows 0, never a division by zero.
    panel.requestSent("upload", 0, 0);
    EXPECT_EQ(panel.progressView()->progress(), 0.0f);
    // The bar shows sent over total: 5 of 10 gives 0.5.
    panel.requestSent("upload", 5, 10);
    EXPECT_FLOAT_EQ(panel.progressView()->progress(), 0.5f);
}

TEST(SharingUpload, SendsTheTitleAsTypedPrivateAllRightsReservedThenCloses) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    test::writeSineWave(r.path("Take 1.wav"), 44100, 441, 440.0);
    // Set before the upload starts, so the request finds its answer waiting.
    r.mock.setRoutes(R"([{"method": "POST", "path": "/tracks", "status": 201, "body": "{}"}])");
    SoundCloudUploadViewController& panel = r.upload("Take 1.wav");
    panel.upload();
    // The id is non-zero exactly while an upload runs, and the checks below show the panel locked
    // meanwhile, with only cancel left to the user.
    EXPECT_NE(panel.uploadConnectionId(), 0u);
    EXPECT_FALSE(panel.uploadButton()->isEnabled());
    EXPECT_FALSE(panel.licenseButton()->isEnabled());
    EXPECT_FALSE(panel.disconnectButton()->isEnabled());
    EXPECT_TRUE(panel.cancelButton()->isEnabled());
    // Success is seen by the panel closing. The rig keeps the panel itself, so the reference stays
    // usable for the checks that follow.
    ASSERT_TRUE(r.runUntil([&] { return !r.panelShown(panel); }));
    EXPECT_EQ(panel.uploadConnectionId(), 0u);
    EXPECT_TRUE(panel.uploadButton()->isEnabled());
    EXPECT_EQ(r.media().innerView(), r.media().scrollView()) << "the list is back";
    EXPECT_EQ(panel.alert(), nullptr);
    const std::vector<Json> sent = r.requests("/tracks");
    ASSERT_EQ(sent.size(), 1u);
    // The title goes out with its extension, just as the name field showed it, and the other two
    // values are the panel's starting choices.
    EXPECT_EQ(sent[0]["fields"], (Json{{"track[title]", "Take 1.wav"},
                                        {"track[sharing]", "private"},
                                        {"track[license]", "all-rights-reserved"}}));
    EXPECT_EQ(sent[0]["files"][0]["field"], "track[asset_data]");
    // Compared with the size on disk, so the file was sent whole.
    EXPECT_EQ(sent[0]["files"][0]["length"], static_cast<int64_t>(fs::file_size(r.path("Take 1.wav"))));
    // An upload copies; the user's file stays in the media folder.
    EXPECT_TRUE(fs::exists(r.path("Take 1.wav")));
}

TEST(SharingUpload, ASecondUploadReplacesTheFirstAndCancelEndsOneMidway) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    // Four seconds of sound, read slowly by the mock, so that both uploads are still running when
    // the test acts on them.
    test::writeSineWave(r.path("Long.wav"), 44100, 44100 * 4, 440.0);
    r.mock.setRoutes(R"([{"method": "POST", "path": "/tracks", "read_rate": 40000}])");
    SoundCloudUploadViewController& panel = r.upload("Long.wav");
    panel.upload();
    const SoundCloudClient::ConnectionId first = panel.uploadConnectionId();
    // Called directly, since the button is disabled by now. The panel must drop the first
    // connection and track only the new one; the changed id shows it.
    panel.upload();
    EXPECT_NE(panel.uploadConnectionId(), first);
    // Waits for real progress, so that the cancel hits an upload which is already sending.
    ASSERT_TRUE(r.runUntil([&] { return panel.progressView()->progress() > 0.0f; }));
    panel.cancel();
    EXPECT_EQ(panel.uploadConnectionId(), 0u);
    EXPECT_FALSE(r.panelShown(panel));
    // Gives a stray failure report from either connection time to arrive before the alert is
    // checked.
    r.runFor(0.3);
    EXPECT_EQ(panel.alert(), nullptr) << "a cancelled upload reports nothing";
}

TEST(SharingUpload, AFailureAlertsAndClosesAndWithoutSelectionNothingIsSent) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    test::writeSineWave(r.path("Take 1.wav"), 44100, 441, 440.0);
    r.mock.setRoutes(R"([{"method": "POST", "path": "/tracks", "status": 500, "body": "<html>oops</html>"}])");
    SoundCloudUploadViewController& panel = r.upload("Take 1.wav");
    panel.upload();
    // A failure is recognised by its alert, whose message must say something but must not repeat
    // the service's page.
    ASSERT_TRUE(r.runUntil([&] { return panel.alert() != nullptr; }));
    EXPECT_EQ(panel.alert()->title(), "SoundCloud Failure");
    EXPECT_FALSE(panel.alert()->message().empty());
    EXPECT_EQ(panel.alert()->message().find("oops"), std::string::npos);
    // A failed upload closes the panel just as a successful one does, and the controls are ready
    // for the next time.
    EXPECT_FALSE(r.panelShown(panel));
    EXPECT_TRUE(panel.uploadButton()->isEnabled());
    EXPECT_TRUE(fs::exists(r.path("Take 1.wav")));

    // With its only file gone the list has nothing to select, which is the case the rest of this
    // test needs.
    ASSERT_EQ(::unlink(r.path("Take 1.wav").c_str()), 0);
    // Removes the failed upload from the log, so the last check counts only requests made without
    // a selection.
    r.mock.clearLog();
    r.upload("Take 1.wav");  // the list is empty now
    panel.upload();
    // Without a selected file no connection is started, so the id stays 0.
    EXPECT_EQ(panel.uploadConnectionId(), 0u);
    r.runFor(0.2);
    EXPECT_TRUE(r.requests("/tracks").empty());
}

TEST(SharingUpload, DisconnectSignsOutAndCloses) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    test::writeSineWave(r.path("Take 1.wav"), 44100, 441, 440.0);
    SoundCloudUploadViewController& panel = r.upload("Take 1.wav");
    panel.disconnect();
    EXPECT_FALSE(r.client->isSignedIn());
    // The reset reaches the client's delegate, and just once.
    EXPECT_EQ(r.reports.resets, 1);
    EXPECT_FALSE(r.panelShown(panel));
}

// ---- import: rows

TEST(SharingImport, CreatedAtIsReadAtItsPositionsStrictly) {
    using Clock = std::chrono::system_clock;
    // Builds the expected time from seconds since 1970, so the result does not depend on the time
    // zone of the machine.
    const auto utc = [](int64_t seconds) { return Clock::time_point(std::chrono::seconds(seconds)); };
    constexpr int64_t kDay = 1316390400;  // 2011-09-19 00:00:00 UTC
    struct Row {
        const char* text;
        std::optional<Clock::time_point> date;
    };
    // The offset is subtracted to get UTC: 10:43:39 +0130 is 09:13:39 and 10:43:39 -0130 is
    // 12:13:39. The others give no date: too short, empty, month 13, 29 February in a common year,
    // hour 24, or something other than a digit where a digit belongs, as in "+0-30".
    const std::vector<Row> rows = {
        {"2011/09/19 10:43:39 +0130", utc(kDay + 9 * 3600 + 13 * 60 + 39)},
        {"2011/09/19 10:43:39 -0130", utc(kDay + 12 * 3600 + 13 * 60 + 39)},
        {"2011/09/19 10:43:39 +0000", utc(kDay + 10 * 3600 + 43 * 60 + 39)},
        {"2011/09/19 10:43:39 +013", std::nullopt},  // 24 characters
        {"", std::nullopt},
        {"2011/13/19 10:43:39 +0000", std::nullopt},
        {"2011/02/29 10:43:39 +0000", std::nullopt},
        {"2011/09/19 24:00:00 +0000", std::nullopt},
        {"2011/09/1x 10:43:39 +0000", std::nullopt},
        {"2011/09/19 10:43:39 +0-30", std::nullopt},
        {"abcd/ef/gh ij:kl:mn +opqr", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(SoundCloudImportViewController::parseCreatedAt(row.text), row.date) << row.text;
}

TEST(SharingImport, ImportNamesAreTheTitlesLastSafeComponent) {
    // The title comes from the service and becomes a file name. Only the part after the last slash
    // counts, with a trailing slash ignored, so "../../etc/passwd" cannot lead out of the media
    // folder. What is empty, a dot name or holds a control character falls back to "SoundCloud
    // Track".
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"Take.wav", "Take.wav"},     {"a/b/Take", "Take"},
        {"Take/", "Take"},            {"", "SoundCloud Track"},
        {".", "SoundCloud Track"},    {"..", "SoundCloud Track"},
        {"/", "SoundCloud Track"},    {"../../etc/passwd", "passwd"},
        {"x\ny", "SoundCloud Track"},
    };
    for (const auto& [title, name] : rows) EXPECT_EQ(SoundCloudImportViewController::importFileName(title), name) << title;
}

TEST(SharingImport, ListsOnlyDownloadableTracksOfTheRightShapeAndKeepsEachRowsTrack) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    // Eight entries, of which three are kept. downloadable must be the boolean true, so false and
    // the string "true" drop out, as do the entries that are no objects. Wrong types in the other
    // fields do not drop a row: they only fall back to a default.
    const Json reply = Json::array({
        {{"title", "Zeta"}, {"downloadable", true}, {"created_at", "2011/09/19 10:43:39 +0130"},
         {"duration", 61500}, {"stream_url", "s-zeta"}, {"download_url", "d-zeta"}},
        {{"title", "Hidden"}, {"downloadable", false}, {"download_url", "d-hidden"}},
        {{"title", "Quoted"}, {"downloadable", "true"}, {"download_url", "d-quoted"}},
        42,
        "text",
        nullptr,
        {{"title", 123}, {"downloadable", true}, {"duration", -5}, {"download_url", "d-untitled"}},
        {{"title", "Alpha"}, {"downloadable", true}, {"created_at", 7}, {"duration", "long"}, {"download_url", "d-alpha"}},
    });
    SoundCloudImportViewController& panel = r.import(reply.dump());
    ASSERT_EQ(panel.tracks().size(), 3u);
    std::vector<std::string> names;
    // The names come in the order of the reply, and the number used as a title appears as
    // "SoundCloud Track".
    for (const auto& item : panel.fileList()) names.push_back(item->name());
    EXPECT_EQ(names, (std::vector<std::string>{"Zeta", "SoundCloud Track", "Alpha"})) << "the reply's order";
    // Durations arrive in milliseconds: 61500 shows as 61.5 sec. The negative one and the text
    // below both show as 0.0 sec.
    EXPECT_EQ(panel.fileList()[0]->info2(), "61.5 sec");
    EXPECT_EQ(panel.fileList()[1]->info2(), "0.0 sec");
    EXPECT_EQ(panel.fileList()[2]->info2(), "0.0 sec");
    EXPECT_TRUE(panel.tracks()[0].createdAt.has_value());
    EXPECT_FALSE(panel.tracks()[2].createdAt.has_value());
    EXPECT_FALSE(panel.fileList()[0]->info1().empty());
    EXPECT_EQ(panel.fileList()[2]->info1(), "") << "no date shows none";
    // The empty text replaces the "Loading..." shown until the list arrives, and the controls come
    // on with it.
    EXPECT_EQ(panel.statusLabel()->text(), "");
    EXPECT_TRUE(panel.importButton()->isEnabled());
    EXPECT_TRUE(panel.playButton()->isEnabled());
    EXPECT_TRUE(panel.listView()->isEnabled());
    // Every order of the list keeps each row's own track.
    for (int32_t step = 0; step < 4; ++step) {
        // Each call moves the list to another order. A row must find its track by itself and not
        // by its position, or after a sort the wrong file would be downloaded.
        panel.sort();
        for (const char* name : {"Zeta", "Alpha"}) {
            panel.selectName(name);
            ASSERT_NE(panel.selectedTrack(), nullptr);
            // The first letter picks the expected address: "Zeta" must give "d-zeta" and "Alpha"
            // must give "d-alpha".
            EXPECT_EQ(panel.selectedTrack()->downloadUrl, std::string("d-") + (name[0] == 'Z' ? "zeta" : "alpha"));
        }
    }
}

TEST(SharingImport, AFailedListRequestAlertsAndClosesAndAnOddReplyKeepsLoading) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    // Valid JSON, but an object where the panel expects an array.
    r.mock.setRoutes(R"([{"path": "/me/tracks", "body": "{\"tracks\": []}"}])");
    r.media().importSoundCloud();
    ASSERT_NE(r.importPanel, nullptr);
    SoundCloudImportViewController& panel = *r.importPanel;
    EXPECT_EQ(panel.statusLabel()->text(), "Loading...");
    ASSERT_TRUE(r.runUntil([&] { return r.requests("/me/tracks").size() == 1; }));
    // The log shows only that the request arrived; this lets the reply come back and be handled
    // before the panel is checked.
    r.runFor(0.3);
    EXPECT_EQ(panel.statusLabel()->text(), "Loading...");
    EXPECT_FALSE(panel.importButton()->isEnabled());
    EXPECT_TRUE(r.panelShown(panel));

    r.mock.setRoutes(R"([{"path": "/me/tracks", "status": 404, "body": "<html>gone</html>"}])");
    // Asks for the list again in the same open panel, this time with a failing answer.
    panel.refresh();
    ASSERT_TRUE(r.runUntil([&] { return panel.alert() != nullptr; }));
    EXPECT_EQ(panel.alert()->title(), "SoundCloud Failure");
    EXPECT_FALSE(r.panelShown(panel));
}

// ---- import: downloads

// A small WAVE file whose bytes are all below 128, so it survives the mock's text body.
std::string tinyWave() {
    // Writes the lowest byte first; the casts keep only the low 8 bits. The braces build the
    // string from a list of characters, so the zero bytes stay part of it.
    const auto le32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    const auto le16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    // 64 bytes are 32 frames of 16-bit mono, and each byte is 0x10, well below 128.
    const std::string samples(64, '\x10');
    // The RIFF size counts everything after its own 8 bytes: 36 of headers and 64 of samples make
    // 100. The rate 0x1010 and the byte rate 0x2020, twice that for 2-byte frames, also keep each
    // byte below 128, which 44100 (0xAC44) would not.
    return "RIFF" + le32(36 + 64) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(0x1010) + le32(0x2020) +
           le16(2) + le16(16) + "data" + le32(64) + samples;
}

TEST(SharingImport, ADownloadIsStoredUnderAFreeNameWithTheContentsExtensionAndSelected) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    // Takes the name the import would use first: "Morning/Take" becomes "Take", the WAVE contents
    // add ".wav", and since Take.wav exists the file is stored as Take1.wav.
    test::writeSineWave(r.path("Take.wav"), 44100, 441, 440.0);
    SoundCloudImportViewController& panel = r.importOne("Morning/Take");
    r.mock.setRoutes(Json::array({{{"path", "/tracks/1/download"}, {"body", tinyWave()}}}).dump());
    const int before = SharingPanelRig::leftTemporaries();
    // The row is chosen by the full title; only the stored file gets the shortened name.
    panel.selectName("Morning/Take");
    panel.import();
    // The download counts as running as soon as import() returns, before the loop has turned, and
    // the list is locked so that the selection cannot change under it.
    EXPECT_TRUE(panel.isDownloading());
    EXPECT_FALSE(panel.importButton()->isEnabled());
    EXPECT_FALSE(panel.listView()->isEnabled());
    ASSERT_TRUE(r.runUntil([&] { return !panel.isDownloading(); }));
    // The message is evaluated only when the check fails, so the null alert of the good case is
    // not followed.
    EXPECT_EQ(panel.alert(), nullptr) << panel.alert()->message();
    EXPECT_FALSE(r.panelShown(panel));
    ASSERT_TRUE(fs::exists(r.path("Take1.wav")));
    // Compared byte for byte, so the import neither converts nor shortens the file.
    EXPECT_EQ(test::readText(r.path("Take1.wav")), tinyWave());
    EXPECT_EQ(r.media().getSelectedName(), "Take1.wav");
    EXPECT_EQ(SharingPanelRig::leftTemporaries(), before);
    EXPECT_EQ(r.requests("/tracks/1/download").at(0)["authorization"], "Bearer acc-1");
}

TEST(SharingImport, AFailedOrCancelledDownloadLeavesNoFileBehind) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    SoundCloudImportViewController& panel = r.importOne("Take.wav");
    const int before = SharingPanelRig::leftTemporaries();
    // Failed: the alert, the controls back, no file.
    r.mock.setRoutes(R"([{"path": "/tracks/1/download", "status": 403, "body": "<html>no</html>"}])");
    // No row is chosen by the test: the panel's only track has to be selected already.
    panel.import();
    ASSERT_TRUE(r.runUntil([&] { return panel.alert() != nullptr; }));
    EXPECT_EQ(panel.alert()->title(), "SoundCloud Failure");
    EXPECT_TRUE(panel.importButton()->isEnabled());
    // Unlike a failed list request, a failed download leaves the panel open with its progress back
    // at 0, so the user can try again.
    EXPECT_TRUE(r.panelShown(panel));
    EXPECT_EQ(panel.progressView()->progress(), 0.0f);
    EXPECT_EQ(SharingPanelRig::leftTemporaries(), before);
    EXPECT_FALSE(fs::exists(r.path("Take.wav")));
    // Cancelled midway: the panel closes, no file.
    r.mock.setRoutes(R"([{"path": "/tracks/1/download", "body_size": 400000, "chunk_size": 4096, "chunk_delay": 0.02}])");
    panel.import();
    // 400000 bytes in chunks of 4096 are 98 chunks with a pause between them, so the first bytes
    // are seen long before the end.
    ASSERT_TRUE(r.runUntil([&] { return panel.downloadedBytes() > 0; }));
    EXPECT_EQ(panel.downloadSize(), 400000);
    EXPECT_GT(panel.progressView()->progress(), 0.0f);
    // Read before the cancel, while the download still has its temporary file, so that the file's
    // removal can be checked by name.
    const std::string temporary = panel.downloadPath();
    EXPECT_TRUE(fs::exists(temporary));
    panel.cancel();
    EXPECT_FALSE(r.panelShown(panel));
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_EQ(SharingPanelRig::leftTemporaries(), before);
    // Time for a chunk still on its way, which must not bring the file back or finish the import.
    r.runFor(0.2);
    EXPECT_FALSE(fs::exists(r.path("Take.wav")));
}

TEST(SharingImport, AFailedWriteOrAFailedMoveAlertsAndLeavesNoTemporaryFile) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    SoundCloudImportViewController& panel = r.importOne("Take.wav");
    const int before = SharingPanelRig::leftTemporaries();
    // A write that fails (every file of this process stops at 16 KiB for a while) fails the download.
    r.mock.setRoutes(R"([{"path": "/tracks/1/download", "body_size": 100000}])");
    // Kept to put the limit back afterwards, since it holds for the whole process and would hit
    // the tests that follow.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it leaves
    // the write to fail with an error the download can handle, so this must come before the limit
    // is lowered.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit is lowered; the copied hard limit stays, so the old value can be
    // restored. 16384 bytes are far less than the 100000 served, so the write fails partway.
    small.rlim_cur = 16 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    panel.import();
    // The result is kept and not asserted here: an ASSERT would leave the test with the limit
    // still lowered.
    const bool ended = r.runUntil([&] { return !panel.isDownloading(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit, so the signal cannot strike in between.
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    ASSERT_NE(panel.alert(), nullptr);
    EXPECT_EQ(panel.alert()->title(), "SoundCloud Failure");
    EXPECT_TRUE(panel.importButton()->isEnabled());
    EXPECT_EQ(SharingPanelRig::leftTemporaries(), before);
    EXPECT_FALSE(fs::exists(r.path("Take.wav")));

    // A move that fails (the media folder is gone meanwhile) alerts and keeps the panel, its
    // buttons off until cancel.
    r.mock.setRoutes(Json::array({{{"path", "/tracks/1/download"}, {"body", tinyWave()}}}).dump());
    // import() only starts the download, and the loop does not turn until the wait below, so the
    // folder is gone before the finished file is moved.
    panel.import();
    const std::string away = r.mediaDir() + ".away";
    fs::rename(r.mediaDir(), away);
    // The alert of the first failure is still there, so a new one is told by being another object.
    // Holding the old one keeps its address from being used again.
    const std::shared_ptr<ui::AlertView> first = panel.alert();
    const bool moved = r.runUntil([&] { return !panel.isDownloading(); });
    // Put back before anything is asserted, so the rig finds its media folder again however the
    // wait ended.
    fs::rename(away, r.mediaDir());
    ASSERT_TRUE(moved);
    ASSERT_NE(panel.alert(), first);
    EXPECT_EQ(panel.alert()->title(), "SoundCloud Failure");
    EXPECT_TRUE(r.panelShown(panel));
    // The difference from a failed transfer: here the download had finished, and only cancel leads
    // on.
    EXPECT_FALSE(panel.importButton()->isEnabled());
    EXPECT_TRUE(panel.cancelButton()->isEnabled());
    EXPECT_EQ(SharingPanelRig::leftTemporaries(), before);
    panel.cancel();
    EXPECT_FALSE(r.panelShown(panel));
}

// ---- import: preview

TEST(SharingImport, APreviewPlaysOnTheHostsPathAndStopsOnReleaseOrGarbage) {
    SharingPanelRig r;
    ASSERT_TRUE(r.started);
    // Has a stream address but no download address, which is enough for the row to be listed and
    // previewed.
    const Json reply = Json::array({{{"title", "Take"}, {"downloadable", true},
                                     {"stream_url", r.mock.url("/tracks/1/stream")}}});
    SoundCloudImportViewController& panel = r.import(reply.dump());
    // A stream that is no MP3 stops the preview and the button returns to "Play".
    r.mock.setRoutes(R"([{"path": "/tracks/1/stream", "body_size": 200000}])");
    // The request has barely started, yet the stream exists, is the audio host's preview source
    // and has turned the button to "Stop".
    panel.play();
    ASSERT_NE(panel.playbackStream(), nullptr);
    // The cast turns the player's address into that of its PreviewSource part, the type the host
    // keeps, so the same object is compared on both sides.
    EXPECT_EQ(r.audio().previewPlayer(), static_cast<PreviewSource*>(&panel.playbackStream()->player()));
    EXPECT_EQ(titleOf(panel.playButton()), "Stop");
    // Nobody presses the button here: bytes that cannot be decoded must end the preview, free the
    // host's source and reset the title.
    ASSERT_TRUE(r.runUntil([&] { return panel.playbackStream() == nullptr; }));
    EXPECT_EQ(titleOf(panel.playButton()), "Play");
    EXPECT_EQ(r.audio().previewPlayer(), nullptr);
    // Releasing a slow stream stops it and its transfer.
    r.mock.setRoutes(R"([{"path": "/tracks/1/stream", "body_size": 200000, "chunk_size": 1000, "chunk_delay": 0.05}])");
    panel.play();
    // The log still holds the first preview's request, so the second transfer has begun when two
    // are listed.
    ASSERT_TRUE(r.runUntil([&] { return r.requests("/tracks/1/stream").size() == 2; }));
    // The same call starts and stops: with a stream present it releases it at once, without
    // waiting for the slow transfer.
    panel.play();
    EXPECT_EQ(panel.playbackStream(), nullptr);
    EXPECT_EQ(r.audio().previewPlayer(), nullptr);
    EXPECT_EQ(titleOf(panel.playButton()), "Play");
    // Importing stops a preview first.
    panel.play();
    // cancel() with a preview running has to let go of the stream as well as close the panel.
    panel.cancel();
    EXPECT_EQ(panel.playbackStream(), nullptr);
}

// ---- pictures

TEST(SharingPicture, BothPanelsAtBothIdioms) {
    for (ui::Idiom idiom : {ui::Idiom::Phone, ui::Idiom::Tablet}) {
        // A new rig for each idiom, drawn at twice the scale, which is what the "@2x" in the file
        // names refers to.
        SharingPanelRig r(idiom, 2.0f);
        ASSERT_TRUE(r.started);
        test::writeSineWave(r.path("Morning Take.wav"), 44100, 44100 * 3, 440.0);
        fs::create_directories(ORVO_SCREENS_DIR);
        const std::string suffix = std::string("-") + ui::idiomName(idiom) + "@2x.png";
        SoundCloudUploadViewController& upload = r.upload("Morning Take.wav");
        // One step moves the licence to "Creative Commons", so the picture does not just show the
        // starting state.
        upload.license();
        // Called directly with 1 of 3, which fills a third of the bar without any upload running.
        upload.requestSent("upload", 1, 3);
        r.screen.ui.backend.render(true);
        // Only the writing is checked; the picture is not compared with another one, so a change
        // in looks does not fail the test.
        EXPECT_TRUE(r.screen.ui.backend.writeSnapshot(std::string(ORVO_SCREENS_DIR) + "/SoundCloudUploadView" + suffix));
        // Closes this panel so that the media screen is free for the import panel.
        upload.cancel();
        const Json reply = Json::array({
            {{"title", "Night Drive"}, {"downloadable", true}, {"created_at", "2011/09/19 10:43:39 +0130"}, {"duration", 61500}},
            {{"title", "Bass Sketch"}, {"downloadable", true}, {"created_at", "2012/01/02 08:00:00 +0000"}, {"duration", 12000}},
            {{"title", "Arp Idea"}, {"downloadable", true}, {"created_at", "2013/05/30 21:15:00 -0500"}, {"duration", 95250}},
        });
        SoundCloudImportViewController& import = r.import(reply.dump());
        import.selectName("Bass Sketch");
        // Rendered again after the selection, since the snapshot takes what was drawn last.
        r.screen.ui.backend.render(true);
        EXPECT_TRUE(r.screen.ui.backend.writeSnapshot(std::string(ORVO_SCREENS_DIR) + "/SoundCloudImportView" + suffix));
        import.cancel();
    }
}

}  // namespace
}  // namespace orvo::library
