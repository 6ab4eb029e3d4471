// The Wi-Fi exchange's web server on the prepared main screen, with the media screen as its
// "/files" delegate, over loopback: a 100 MB media file downloaded through the server against a
// read of the same file from the page cache (target: at least half the rate), 20 clients
// downloading at once, and how late a 10 ms main-loop timer fires while a download runs
// (target: within 20 ms). Clients run on threads of their own; the main loop runs here.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/MainViewController.h"
#include "library/MediaViewController.h"
#include "platform/base/UserDefaults.h"
#include "support/BenchMainScreen.h"
#include "support/BenchSupport.h"
#include "support/MainScreenFixture.h"

namespace {

using namespace orvo;

// Measures file serving end to end over loopback, with server and clients in one process. A
// benchmark takes its screen and port from serverRig, which starts the server through the media
// screen when none is running. Client threads then run blocking downloads while the calling thread
// turns the main loop that serves them. The two sides share an atomic count of unfinished clients:
// a client lowers it and then posts an empty task, and the loop side joins the threads once it
// reads zero. The page cache benchmark needs only the prepared folder and starts no server.
constexpr float kScale = 1.0f;
// 104,857,600 bytes. The file is written to exactly this size, and download compares the body it
// receives with the same constant.
constexpr uint64_t kBigBytes = uint64_t{100} << 20;
constexpr uint64_t kSmallBytes = uint64_t{4} << 20;
constexpr int kClients = 20;
constexpr double kTimerInterval = 0.010;  // seconds

// Handed to runMainScreenBenchmarks in main; the benchmarks dereference it without a check, so it
// has to be set before the first one runs.
test::BenchMainScreens* gScreens = nullptr;

// A 16-bit stereo WAVE file of about bytes, its samples a ramp, written in 1 MiB blocks.
void writeWave(const std::string& path, uint64_t bytes) {
    // The n low bytes of v, least significant first, as WAVE stores numbers: 44100 is 0xAC44, so
    // le(44100, 4) gives 44 AC 00 00.
    const auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
        return s;
    };
    // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the format chunk, 8 for the data
    // chunk's head. bytes must be at least 44 and fit the format's 32-bit sizes; 4 MiB leaves
    // 4,194,260 bytes of samples.
    const uint32_t data = static_cast<uint32_t>(bytes - 44);
    std::ofstream out(path, std::ios::binary);
    // The RIFF size leaves out its own first 8 bytes, hence 36 + data rather than 44 + data. A
    // stereo 16-bit frame is 4 bytes, which gives the byte rate 44100 * 4.
    out << "RIFF" << le(36 + data, 4) << "WAVEfmt " << le(16, 4) << le(1, 2) << le(2, 2) << le(44100, 4)
        << le(44100 * 4, 4) << le(4, 2) << le(16, 2) << "data" << le(data, 4);
    std::string block(1 << 20, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
    for (uint64_t left = data; left > 0;) {
        // The last block is cut to what remains, so left ends at exactly 0 and can't wrap. The
        // small file takes three full blocks and one of 1,048,532 bytes.
        const size_t n = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        out.write(block.data(), static_cast<std::streamsize>(n));
        left -= n;
    }
}

void fillMediaFolder(test::PreparedMainScreen& screen) {
    writeWave(screen.main->mediaDir() + "/big.wav", kBigBytes);
    writeWave(screen.main->mediaDir() + "/small.wav", kSmallBytes);
}

// The media screen with its server running on a free loopback port; null with the benchmark
// skipped when it cannot run.
library::MediaViewController* runningServer(test::PreparedMainScreen& s, benchmark::State& state) {
    s.main->showMediaView(nullptr);
    auto* media = dynamic_cast<library::MediaViewController*>(s.main->screen(app::Screen::Media));
    if (media == nullptr) {
        state.SkipWithError("the media screen is not registered");
        return nullptr;
    }
    // The settings are put in place before showWiFi creates the server; a later call that finds a
    // server leaves them alone.
    if (media->webServer() == nullptr) {
        // Port 0 lets the system choose, so the number is known only once the server runs;
        // serverRig reads it from there.
        s.defaults.setInt(library::MediaViewController::kWebServerPortKey, 0);
        media->setInterfaceLister([] {
            InterfaceRecord record;
            record.name = "wlan0";
            record.address = "192.168.1.20";
            record.up = record.wireless = record.hasDevice = true;
            return std::vector<InterfaceRecord>{record};
        });
        // No daemon is asked: a publisher that only counts.
        class QuietPublisher : public ServicePublisher {
        public:
            void publish(const std::string&, const std::string&, uint16_t) override {}
            void withdraw() override {}
            std::string establishedName() const override { return {}; }
        };
        media->setServicePublisher(std::make_unique<QuietPublisher>());
        media->setWebServerConfigurer([](HttpServerConfig& config) {
            config.loopbackOnly = true;
            // Above kClients, so all 20 downloads can hold a connection together.
            config.connectionLimit = 64;
        });
    }
    if (media->webServer() == nullptr || !media->webServer()->isRunning()) media->showWiFi();
    if (media->webServer() == nullptr || !media->webServer()->isRunning()) {
        state.SkipWithError("the web server did not start");
        return nullptr;
    }
    return media;
}

// Downloads path on a blocking loopback socket (10 s without progress ends it); the body's
// bytes, or -1 when the reply did not come whole.
int64_t download(uint16_t port, const std::string& path, uint64_t expected) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval timeout{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // With "Connection: close" the end of the stream marks the end of the body, so the reply's
    // length header needs no parsing.
    const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into an error return instead of a SIGPIPE
    // that would end the process. A partial send counts as a failure too.
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
        ::close(fd);
        return -1;
    }
    static thread_local std::vector<char> buffer(1 << 20);
    uint64_t total = 0;
    std::string head;
    bool inBody = false;
    for (;;) {
        const ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        // Zero is the peer's close, a negative value an error or the timeout. Both just end the
        // loop; the size check at the end tells a whole body from a broken one.
        if (n <= 0) break;
        if (inBody) {
            total += static_cast<uint64_t>(n);
            continue;
        }
        head.append(buffer.data(), static_cast<size_t>(n));
        // The blank line may be split between two reads, so the search covers everything gathered
        // so far.
        const size_t end = head.find("\r\n\r\n");
        if (end != std::string::npos) {
            inBody = head.rfind("HTTP/1.1 200", 0) == 0;
            if (!inBody) break;
            // Body bytes that came with the headers count as well: 1000 bytes read with the blank
            // line at 196 leave 1000 - 196 - 4 = 800.
            total = head.size() - end - 4;
        }
    }
    ::close(fd);
    return inBody && total == expected ? static_cast<int64_t>(total) : -1;
}

// Runs the main loop until every client is done.
void serveUntil(test::PreparedMainScreen& s, const std::atomic<int>& running) {
    while (running.load(std::memory_order_acquire) > 0) s.loop.runOnce(true);
}

// The prepared screen and the running server's port; none with the benchmark skipped.
struct ServerRig {
    test::PreparedMainScreen* screen = nullptr;
    uint16_t port = 0;
};
std::optional<ServerRig> serverRig(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return std::nullopt;
    library::MediaViewController* media = runningServer(*s, state);
    if (media == nullptr) return std::nullopt;
    return ServerRig{s, media->webServer()->port()};
}

// One download by a client thread while the main loop serves it here; its bytes or -1.
int64_t downloadWhileServing(const ServerRig& rig, const std::string& path, uint64_t bytes) {
    std::atomic<int> running{1};
    // A plain integer is enough: the client writes it before it ends, and this thread reads it
    // only after join.
    int64_t got = 0;
    std::thread client([&] {
        got = download(rig.port, path, bytes);
        running.store(0, std::memory_order_release);
        // The loop may be waiting inside runOnce(true) with nothing left to serve. The post wakes
        // it, and must follow the store: woken earlier, it could still read 1 and wait again.
        rig.screen->loop.post([] {});
    });
    serveUntil(*rig.screen, running);
    // The client can still be in its post when the loop sees zero; join keeps the captured locals
    // alive until it has finished.
    client.join();
    return got;
}

void BM_WifiDownload100MB(benchmark::State& state) {
    const std::optional<ServerRig> rig = serverRig(state);
    if (!rig) return;
    for (auto _ : state) {
        if (downloadWhileServing(*rig, "/files/big.wav", kBigBytes) < 0) {
            state.SkipWithError("the download did not come whole");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}

void BM_PageCacheRead100MB(benchmark::State& state) {
    test::PreparedMainScreen* s = gScreens->get(state, ui::Idiom::Tablet);
    if (s == nullptr) return;
    const std::string path = s->main->mediaDir() + "/big.wav";
    std::vector<char> buffer(1 << 20);
    for (auto _ : state) {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        uint64_t total = 0;
        // Reads in 1 MiB pieces, the same buffer size as download uses, so the two rates compare
        // like with like.
        for (ssize_t n; (n = ::read(fd, buffer.data(), buffer.size())) > 0;) total += static_cast<uint64_t>(n);
        ::close(fd);
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kBigBytes));
}

void BM_Wifi20ClientsAtOnce(benchmark::State& state) {
    const std::optional<ServerRig> rig = serverRig(state);
    if (!rig) return;
    test::PreparedMainScreen* s = rig->screen;
    const uint16_t port = rig->port;
    for (auto _ : state) {
        // Starts at the full count before any thread exists, so an early finisher can't bring it
        // to zero while others are still being started.
        std::atomic<int> running{kClients};
        std::atomic<int> failed{0};
        std::vector<std::thread> clients;
        for (int i = 0; i < kClients; ++i) {
            clients.emplace_back([&] {
                if (download(port, "/files/small.wav", kSmallBytes) < 0) failed.fetch_add(1);
                running.fetch_sub(1, std::memory_order_acq_rel);
                s->loop.post([] {});
            });
        }
        serveUntil(*s, running);
        for (std::thread& t : clients) t.join();
        if (failed.load() != 0) {
            state.SkipWithError("a download did not come whole");
            break;
        }
    }
    // One iteration moves 20 * 4 MiB = 83,886,080 bytes, so the rate is the sum over all clients.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kClients * kSmallBytes));
    state.counters["clients"] = kClients;
}

void BM_TimerLatenessDuringDownload(benchmark::State& state) {
    const std::optional<ServerRig> rig = serverRig(state);
    if (!rig) return;
    RunLoop& loop = rig->screen->loop;
    double worst = 0.0;
    double sum = 0.0;
    int64_t fired = 0;
    for (auto _ : state) {
        double due = loop.now() + kTimerInterval;
        TimerPtr timer = loop.scheduleTimer(kTimerInterval, true, [&](Timer&) {
            const double late = loop.now() - due;
            worst = std::max(worst, late);
            sum += std::max(late, 0.0);
            ++fired;
            // Advances from the planned time, not the actual one, so delay isn't hidden by
            // rescheduling. Firings at 13 and 21 ms against 10 and 20 ms are 3 and 1 ms late.
            due += kTimerInterval;
        });
        downloadWhileServing(*rig, "/files/big.wav", kBigBytes);
        // The callback refers to this iteration's due, so the timer has to stop before due goes
        // out of scope.
        timer->invalidate();
    }
    state.counters["late_max_ms"] = worst * 1000.0;
    state.counters["late_mean_ms"] = fired > 0 ? sum / static_cast<double>(fired) * 1000.0 : 0.0;
    state.counters["timer_fires"] = static_cast<double>(fired);
}

// Real time is used because much of the work and waiting happens on client threads, which the main
// thread's CPU time wouldn't show.
BENCHMARK(BM_WifiDownload100MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PageCacheRead100MB)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Wifi20ClientsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime();
// The iteration count is fixed, so the maximum is taken over three downloads in each run.
BENCHMARK(BM_TimerLatenessDuringDownload)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return orvo::test::runMainScreenBenchmarks(argc, argv, gScreens, kScale, fillMediaFolder);
}
