// The media library's Wi-Fi dialog on a prepared main screen: the running web server with the
// screen as the "/files" resource's delegate, driven by raw requests on loopback sockets.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "library/MediaRig.h"
#include "platform/base/OrvoLog.h"
#include "support/HttpTestClient.h"

namespace orvo::library {
namespace {

namespace fs = std::filesystem;
using test::connectionRefused;
using test::HttpResponse;
using test::httpGet;
using test::httpPost;
using test::kMultipartType;
using test::multipartUpload;

// What the screen asked of the publisher.
struct PublisherLog {
    // The entries keep the order of the calls, "publish" with name, type and port or just
    // "withdraw", so a test can check both the sequence and the last step.
    std::vector<std::string> calls;
};

class FakePublisher : public ServicePublisher {
public:
    // The screen takes ownership of the publisher, so the test could not rely on reading results
    // from it. The log is therefore held by reference and has to outlive the publisher.
    explicit FakePublisher(PublisherLog& log) : log_(log) {}
    void publish(const std::string& name, const std::string& type, uint16_t port) override {
        log_.calls.push_back("publish " + name + " " + type + " " + std::to_string(port));
    }
    void withdraw() override { log_.calls.push_back("withdraw"); }
    std::string establishedName() const override { return {}; }

private:
    PublisherLog& log_;
};

// An interface that counts as a reachable Wi-Fi network. Its address is the one the dialog is
// expected to show, although the server under test listens on loopback only.
InterfaceRecord wifi() {
    InterfaceRecord record;
    record.name = "wlan0";
    record.address = "192.168.1.20";
    record.up = true;
    record.wireless = true;
    record.hasDevice = true;
    return record;
}

// The media screen with a network of its own: the interfaces, the publisher and the server's
// settings are the test's (loopback only, a port the system picks, a docroot of the test).
class WifiRig {
public:
    // The order matters: port, docroot, lister, publisher and configurer are all in place before
    // open() creates the server. If the rig is not ready, media stays null and ready() reports it.
    WifiRig() {
        if (!r.ready()) return;
        // Port 0 lets the system choose a free one, so tests running side by side do not compete
        // for a fixed number. The real port is read back through port().
        r.main().defaults().setInt(MediaViewController::kWebServerPortKey, 0);
        fs::create_directories(docroot.path());
        // The stream is a temporary and closes at the end of the statement, so the page is
        // completely on disk before the server can read it.
        std::ofstream(docroot / "index.html") << "<p>page</p>";
        media = &r.show();
        // The lambda reads the member at the time of the call, so a test can replace the
        // interfaces and have the next open() see the change.
        media->setInterfaceLister([this] { return interfaces; });
        media->setServicePublisher(std::make_unique<FakePublisher>(published));
        media->setWebServerConfigurer([this](HttpServerConfig& config) {
            config.loopbackOnly = true;
            config.docroot = docroot.path();
            // The limit is 64 << 20, or 67108864 bytes. It is well above the largest wave the
            // tests upload and far below the length announced by the one that must be refused.
            config.maxBodyBytes = [] { return uint64_t{64} << 20; };
        });
    }

    bool ready() const { return media != nullptr; }
    // Opens the dialog; the server's port (0 when none runs).
    uint16_t open() {
        media->showWiFi();
        return port();
    }
    uint16_t port() const {
        return media->webServer() != nullptr && media->webServer()->isRunning() ? media->webServer()->port() : 0;
    }
    // The ASSERT returns from this helper only and the calling test runs on, but it keeps a null
    // alert from being dereferenced.
    void done() {
        ASSERT_NE(media->webAlertView(), nullptr);
        media->webAlertView()->dismissWithClickedButtonIndex(0);
    }
    HttpResponse send(const std::string& raw) { return client().exchange(raw); }
    // Client and server share the rig's loop, so the loop can serve the request while the client
    // waits for the reply. The port is read at each call and is 0 when no server runs.
    test::HttpTestClient client() { return test::HttpTestClient(r.screen.loop, port()); }
    HttpResponse upload(const std::string& fileName, const std::string& bytes) {
        return send(httpPost("/files", kMultipartType, multipartUpload(fileName, bytes)));
    }
    // A short audio file's bytes, as a browser would send them.
    std::string wave(uint32_t frames = 441) {
        // The wave is written to the scratch folder and not to the media folder, where it would
        // count as a media file before it is uploaded. The default of 441 frames is 10 ms of
        // sound.
        const std::string path = scratch / "wave.wav";
        test::writeSineWave(path, 44100, frames, 440.0);
        return test::TapeRig::readFile(path);
    }
    // The sizes of the files in the server's upload folders (unfinished uploads).
    std::vector<uintmax_t> pendingUploadSizes() {
        // The error_code forms are used because the upload folder need not exist yet. A missing
        // folder then gives an empty list, where the throwing forms would end the test.
        std::vector<uintmax_t> sizes;
        std::error_code ec;
        for (const auto& folder : fs::directory_iterator(r.main().privateDir() + "/WebUploads", ec))
            for (const auto& file : fs::directory_iterator(folder.path(), ec)) sizes.push_back(file.file_size(ec));
        return sizes;
    }
    size_t pendingUploads() { return pendingUploadSizes().size(); }
    std::vector<std::string> mediaFiles() const { return test::TapeRig::filesIn(r.mediaDir()); }

    // Before the rig: the screen's publisher and lister use them until the screen goes.
    PublisherLog published;
    std::vector<InterfaceRecord> interfaces{wifi()};
    // The server reads its pages from here, so this folder too is declared before the rig and is
    // removed after it.
    test::TempDir docroot;
    test::TempDir scratch;
    test::MediaRig r;
    // Not owned: the screen belongs to the rig. Null means that the rig did not get ready, which
    // is what ready() tests.
    MediaViewController* media = nullptr;
};

// What the log wrote to the console while action ran.
std::string logOf(const std::function<void()>& action) {
    ::testing::internal::CaptureStderr();
    action();
    // The log has to be flushed before the capture ends, or lines still waiting would be missing
    // from the result. Captures cannot be nested, so action must not start one of its own.
    OrvoLogFlush();
    return ::testing::internal::GetCapturedStderr();
}

// ---- the dialog

TEST(MediaWifi, TheDialogShowsTheAddressAndDoneStopsTheServer) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    const uint16_t port = w.open();
    ASSERT_NE(port, 0);
    ui::AlertView* alert = w.r.alert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert, w.media->webAlertView().get());
    EXPECT_EQ(alert->title(), "Orvo WebServer");
    EXPECT_EQ(alert->message(), "Connect via Wi-Fi and open http://192.168.1.20:" + std::to_string(port) + " in your browser!");
    // The port announced must be the one the system picked. The stored setting is still 0 and
    // would be of no use to a browser.
    EXPECT_EQ(w.published.calls, std::vector<std::string>{"publish OrvoSynthWeb _http._tcp " + std::to_string(port)});
    EXPECT_EQ(w.send(httpGet("/")).body, "<p>page</p>");

    w.done();
    EXPECT_EQ(w.media->webAlertView(), nullptr);
    EXPECT_EQ(w.r.alert(), nullptr);
    // The refused connection shows that the listening socket is really closed, and not merely that
    // the dialog has gone.
    EXPECT_TRUE(connectionRefused(port));
    EXPECT_EQ(w.published.calls.back(), "withdraw");

    // A second opening reuses the server and its port.
    HttpServer* server = w.media->webServer();
    // The stored port is still 0, so a newly made server would ask the system for a port again.
    // The same number and the same object show that the stopped server was started anew.
    EXPECT_EQ(w.open(), port);
    EXPECT_EQ(w.media->webServer(), server);
    EXPECT_EQ(w.send(httpGet("/files")).status, 200);
    w.done();
}

TEST(MediaWifi, WithoutANetworkOnlyAnAlertShows) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    InterfaceRecord loopback;
    loopback.name = "lo";
    loopback.address = "127.0.0.1";
    loopback.up = true;
    loopback.loopback = true;
    // The first round has no interface at all, the second only loopback, which is up and has an
    // address but cannot be reached from another device.
    for (const std::vector<InterfaceRecord>& interfaces : {std::vector<InterfaceRecord>{}, std::vector{loopback}}) {
        w.interfaces = interfaces;
        w.open();
        ui::AlertView* alert = w.r.alert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->title(), "Im/Export WiFi");
        EXPECT_EQ(alert->message(), "WiFi not reachable!");
        EXPECT_EQ(w.media->webServer(), nullptr);
        EXPECT_EQ(w.media->webAlertView(), nullptr);
        EXPECT_TRUE(w.published.calls.empty());
        // The alert has to go before the next round, which would otherwise find this one and pass
        // without having raised its own.
        w.r.closeAlert();
    }
}

TEST(MediaWifi, ABusyPortIsOnlyLogged) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    const int busy = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    // The port stays 0 from the initialisation, so bind() takes a free one and getsockname() reads
    // it back for the setting below.
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(busy, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // Listening matters: on Linux a server that sets SO_REUSEADDR could still bind a port that is
    // bound but not listened on, and the expected error would not come.
    ASSERT_EQ(::listen(busy, 1), 0);
    ASSERT_EQ(::getsockname(busy, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // This replaces the 0 stored by the rig and takes effect because no server exists before the
    // first open(). The socket address holds the port in network byte order, hence ntohs().
    w.r.main().defaults().setInt(MediaViewController::kWebServerPortKey, ntohs(address.sin_port));
    const std::string log = logOf([&] { w.open(); });
    EXPECT_NE(log.find("Error starting HTTP Server: Address already in use"), std::string::npos) << log;
    EXPECT_EQ(w.port(), 0);
    EXPECT_EQ(w.r.alert(), nullptr);
    EXPECT_EQ(w.media->webAlertView(), nullptr);
    EXPECT_TRUE(w.published.calls.empty());
    ::close(busy);
}

TEST(MediaWifi, TheApplicationEndingStopsTheServer) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    const uint16_t port = w.open();
    ASSERT_NE(port, 0);
    // The dialog is still open and Done was never pressed, so stopping the server and withdrawing
    // the service must not depend on the alert's dismissal.
    w.media->applicationWillTerminate();
    EXPECT_TRUE(connectionRefused(port));
    EXPECT_EQ(w.published.calls.back(), "withdraw");
}

// ---- requests

TEST(MediaWifi, RawRequestsSeeOnlyTheListedFiles) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    test::writeSineWave(w.r.path("a b.wav"), 44100, 441, 440.0);
    test::writeSineWave(w.r.path("take.wav"), 44100, 882, 440.0);
    // This file really exists in the folder, so its 404 below shows that requests are matched
    // against the list and not against the disk.
    w.r.write("notes.txt", "not audio, so not listed");
    // The file in here stands for one of the user's own outside the media folder. The forged form
    // names its path as the upload's temporary file.
    test::TempDir outside;
    const std::string mine = outside / "mine.wav";
    test::writeSineWave(mine, 44100, 441, 440.0);
    const std::string mineBytes = test::TapeRig::readFile(mine);
    // The screen listed the folder when the rig was set up, before these files were there. Without
    // the reload, the page would offer none of them.
    w.media->loadFileList();
    const std::string aBytes = test::TapeRig::readFile(w.r.path("a b.wav"));
    ASSERT_NE(w.open(), 0);

    // The ids are row numbers counted from 0 in the list's order. The quotes are single, so the
    // text has to be compared as it stands and not read as strict JSON.
    const std::string list = "[{'name':'a b.wav', 'id':0},{'name':'take.wav', 'id':1}]";
    const struct {
        std::string what;
        std::string raw;
        int status;
        // No value means that only the status is checked, as for the error pages and redirects.
        std::optional<std::string> body;
    } cases[] = {
        {"the list", httpGet("/files"), 200, list},
        {"the list in capitals", httpGet("/FILES"), 200, list},
        {"no name", httpGet("/files/"), 404, std::nullopt},
        {"an escaped name", httpGet("/files/a%20b.wav"), 200, aBytes},
        {"escaped ../", httpGet("/files/%2E%2E%2Fx"), 404, std::nullopt},
        {"..%2F climbing", httpGet("/files/..%2F..%2Fetc%2Fpasswd"), 404, std::nullopt},
        {"an escaped NUL", httpGet("/files/take.wav%00"), 404, std::nullopt},
        {"an overlong dot", httpGet("/files/%C0%AE%C0%AE"), 404, std::nullopt},
        {"an unlisted file", httpGet("/files/notes.txt"), 404, std::nullopt},
        {"a missing file", httpGet("/files/gone.wav"), 404, std::nullopt},
        {"files.json", httpGet("/files.json"), 404, std::nullopt},
        {"a delete request",
         httpPost("/files/take.wav", "application/x-www-form-urlencoded", "_method=DELETE"), 302, std::nullopt},
        {"a forged upload",
         httpPost("/files", "application/x-www-form-urlencoded", "newfile=x.wav&tmpfilename=" + mine), 302,
         std::nullopt},
        {"PUT", "PUT /files HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx", 405,
         std::nullopt},
    };
    for (const auto& c : cases) {
        const HttpResponse response = w.send(c.raw);
        EXPECT_EQ(response.status, c.status) << c.what;
        if (c.body) {
            EXPECT_EQ(response.body, *c.body) << c.what;
        }
    }
    // The delete request and the forged upload are answered with the same redirect as a success,
    // so their status proves nothing. That nothing was deleted, added or moved can only be seen on
    // disk.
    EXPECT_EQ(w.mediaFiles(), (std::vector<std::string>{"a b.wav", "notes.txt", "take.wav"}));
    EXPECT_EQ(test::TapeRig::readFile(mine), mineBytes);
    EXPECT_TRUE(fs::exists(mine));
    w.done();
}

TEST(MediaWifi, ThePageListsTheRowsInTheScreensOrder) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    test::writeSineWave(w.r.path("a.wav"), 44100, 441, 440.0);
    test::writeSineWave(w.r.path("b.wav"), 44100, 44100, 440.0);
    w.media->loadFileList();
    ASSERT_NE(w.open(), 0);
    EXPECT_EQ(w.send(httpGet("/files")).body, "[{'name':'a.wav', 'id':0},{'name':'b.wav', 'id':1}]");
    w.media->sort();  // dates
    w.media->sort();  // lengths: the longest first
    ASSERT_EQ(w.media->sortMode(), MediaListController::kSortLengths);
    // No reload comes in between, so the page follows the screen's current order. The ids are
    // numbered anew with it: b.wav, one second long, is now 0, and a.wav, 10 ms long, is 1.
    EXPECT_EQ(w.send(httpGet("/files")).body, "[{'name':'b.wav', 'id':0},{'name':'a.wav', 'id':1}]");
    w.done();
}

// ---- uploads

TEST(MediaWifi, UploadsTakeTheNextFreeNameAndDoneSelectsTheLast) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    ASSERT_NE(w.open(), 0);
    // The two waves differ in length, so the comparisons below can tell which upload ended up
    // under which name.
    const std::string first = w.wave(441);
    const std::string second = w.wave(882);
    HttpResponse response;
    const std::string log = logOf([&] { response = w.upload("take.wav", first); });
    EXPECT_NE(log.find("File take.wav did upload"), std::string::npos) << log;
    EXPECT_EQ(response.status, 302);
    EXPECT_NE(response.headers.find("Location: /\r\n"), std::string::npos) << response.headers;
    // The name is already taken, so the second file becomes take1.wav. Both the redirect and the
    // first file's bytes are the same as if there had been no clash.
    EXPECT_EQ(w.upload("take.wav", second).status, 302);
    EXPECT_EQ(w.mediaFiles(), (std::vector<std::string>{"take.wav", "take1.wav"}));
    EXPECT_EQ(test::TapeRig::readFile(w.r.path("take.wav")), first);
    EXPECT_EQ(test::TapeRig::readFile(w.r.path("take1.wav")), second);
    EXPECT_EQ(w.media->lastUploadedName(), "take1.wav");
    // Each upload reloads the list behind the dialog, so the page lists it at once.
    EXPECT_EQ(w.send(httpGet("/files")).body, "[{'name':'take.wav', 'id':0},{'name':'take1.wav', 'id':1}]");
    // Closing the dialog selects the last upload under the name it really got and then forgets it.
    // A second Done without uploads would otherwise select it again.
    w.done();
    EXPECT_EQ(w.media->getSelectedName(), "take1.wav");
    EXPECT_EQ(w.media->lastUploadedName(), std::nullopt);
    EXPECT_EQ(w.pendingUploads(), 0u);
}

TEST(MediaWifi, UploadNamesFromOutsideBecomeSafeNamesOrAreRefused) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    ASSERT_NE(w.open(), 0);
    const std::string bytes = w.wave();
    const struct {
        std::string browserName;
        std::string data;
        int status;
        std::vector<std::string> files;  // the media folder afterwards
    } cases[] = {
        {"../x.wav", bytes, 302, {"x.wav"}},
        {"C:\\d\\y.wav", bytes, 302, {"x.wav", "y.wav"}},
        {"", bytes, 400, {"x.wav", "y.wav"}},
        {"empty.wav", "", 400, {"x.wav", "y.wav"}},
        {"..", bytes, 400, {"x.wav", "y.wav"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(w.upload(c.browserName, c.data).status, c.status) << c.browserName;
        EXPECT_EQ(w.mediaFiles(), c.files) << c.browserName;
    }
    // Refused uploads were received in part or in full as well, so their temporary files must also
    // be gone.
    EXPECT_EQ(w.pendingUploads(), 0u);
    w.done();
}

TEST(MediaWifi, OnlyTheServersOwnUploadsAreMoved) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    ASSERT_NE(w.open(), 0);
    test::TempDir outside;
    const std::string mine = outside / "mine.wav";
    std::ofstream(mine) << "the user's own file";
    // The delegate is called directly, as no real request would hand over this path. It lies
    // outside the server's upload folders, so the outcome is a failure and the file stays where it
    // is.
    EXPECT_EQ(w.media->newFileDidUpload("x.wav", mine), UploadOutcome::kFailed);
    EXPECT_EQ(test::TapeRig::readFile(mine), "the user's own file");
    EXPECT_TRUE(w.mediaFiles().empty());
    w.done();
}

TEST(MediaWifi, AClientLeavingMidwayLeavesNothing) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    ASSERT_NE(w.open(), 0);
    const std::string body = test::multipartPart("form-data; name=\"newfile\"; filename=\"take.wav\"", std::string(50000, 'd'));
    // The announced length is 1000 bytes more than what is sent. The server therefore goes on
    // waiting for the rest, and the upload is still unfinished when the client hangs up.
    const std::string raw = "POST /files HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: " + std::string(kMultipartType) +
                            "\r\nContent-Length: " + std::to_string(body.size() + 1000) + "\r\n\r\n" + body;
    test::HttpTestClient client = w.client();
    const int fd = client.connectClient();
    ASSERT_TRUE(client.sendAll(fd, raw));
    // Every byte sent is written before the hang-up, so the server sees it at once.
    EXPECT_TRUE(client.drive(-1, 0, [&] {
        const std::vector<uintmax_t> sizes = w.pendingUploadSizes();
        // The bound is 10 bytes short of the 50000 sent, which leaves room for a tail the server
        // may hold back while it could still belong to a boundary.
        return sizes.size() == 1 && sizes[0] >= 49990;
    })) << "the upload is being written";
    ::close(fd);
    EXPECT_TRUE(client.drive(-1, 0, [&] { return w.pendingUploads() == 0; })) << "and removed when the client leaves";
    EXPECT_TRUE(w.mediaFiles().empty());
    EXPECT_EQ(w.media->lastUploadedName(), std::nullopt);
    w.done();
}

TEST(MediaWifi, ATooLargeUploadIsRefusedBeforeItsBody) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    ASSERT_NE(w.open(), 0);
    // Ten trillion bytes are announced and none are sent. The 413 has to come from the header
    // alone, since a server that waited for the body would never answer.
    const std::string raw = "POST /files HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " +
                            std::string(kMultipartType) + "\r\nContent-Length: 10000000000000\r\n\r\n";
    EXPECT_EQ(w.send(raw).status, 413);
    EXPECT_TRUE(w.mediaFiles().empty());
    w.done();
}

// The child's outcome of the full-disk test.
enum ChildResult { kChildPassed = 0, kChildFailed = 1, kChildSkipped = 77 };

// Puts the media folder on a tmpfs of 64 KiB in a mount namespace of this (single-threaded,
// forked) process; false when the system does not permit it.
bool mountSmallMediaFolder(const std::string& dir) {
    // Both ids are read before unshare(): inside the new user namespace they would show as the
    // overflow id until the maps are written.
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    // The user namespace gives an ordinary process the right to mount inside its own mount
    // namespace. It can only be entered by a process with a single thread, which is why this runs
    // in the forked child.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return false;
    const auto write = [](const char* path, const std::string& text) {
        const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
        if (fd < 0) return false;
        // The kernel takes an id map in a single write, so a short write counts as a failure and
        // is not continued.
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        return ok;
    };
    // The order is required: an ordinary process may write gid_map only after setgroups is denied.
    // A map line reads inside, outside, count, so user 1000 gets "1000 1000 1" and keeps its own
    // id, and with it access to the test's folders.
    if (!write("/proc/self/setgroups", "deny") || !write("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1"))
        return false;
    // The mount is visible in this process's namespace only and goes when the process ends. The
    // parent keeps seeing the original folder.
    return ::mount("tmpfs", dir.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") == 0;
}

TEST(MediaWifi, AFullDiskAnswers507AndLeavesNothingPartial) {
    WifiRig w;
    ASSERT_TRUE(w.ready());
    const std::string bytes = w.wave(44100);  // 176 KB: more than the folder takes
    // The mount and the size limit would burden all later tests, so they are confined to a child.
    // The dialog has not been opened yet, so the server and its sockets belong to the child alone.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        bool limited = mountSmallMediaFolder(w.r.mediaDir());
        const char* how = limited ? "a 64 KiB tmpfs" : "a file size limit of 64 KiB";
        if (!limited) {
            // Else every file this process writes stops at 64 KiB.
            std::signal(SIGXFSZ, SIG_IGN);
            // Beyond the limit a write would raise SIGXFSZ and kill the process. With the signal
            // ignored it fails with an error instead, which the server can turn into an answer.
            const rlimit limit{64 * 1024, 64 * 1024};
            limited = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        // The child always leaves through _exit(). A normal return would go on with the parent's
        // remaining tests and run destructors that remove the folders the parent still uses.
        if (!limited) ::_exit(kChildSkipped);
        if (w.open() == 0) ::_exit(kChildFailed);
        const int status = w.upload("big.wav", bytes).status;
        std::error_code ec;
        const bool empty = fs::is_empty(w.r.mediaDir(), ec) && !ec;
        const bool pending = w.pendingUploads() != 0;
        // Expectations that fail in the child would not reach the parent's results, so the details
        // go to stderr and the verdict into the exit code.
        std::fprintf(stderr, "full disk (%s): status %d, media folder %s, %s\n", how, status,
                     empty ? "empty" : "not empty", pending ? "uploads left" : "no uploads left");
        ::_exit(status == 507 && empty && !pending ? kChildPassed : kChildFailed);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pid_t ended = 0;
    // Polling without blocking keeps a hung child from hanging the whole run. The loop ends when
    // waitpid() returns the child's id or -1, or when the 30 s are over.
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (ended == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the child did not end within 30 s";
    }
    // A waitpid() that failed returned -1, which ends the loop as well. Without this check, the
    // untouched status of 0 would be read as a pass.
    ASSERT_EQ(ended, child);
    ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
    if (WEXITSTATUS(status) == kChildSkipped) GTEST_SKIP() << "neither a mount namespace nor a file size limit is permitted";
    EXPECT_EQ(WEXITSTATUS(status), kChildPassed);
    // Under the size limit, the child wrote to this very folder, so a partial file would show
    // here. After the tmpfs, the folder was merely covered and must be as empty as before.
    EXPECT_TRUE(w.mediaFiles().empty());
}

}  // namespace
}  // namespace orvo::library
