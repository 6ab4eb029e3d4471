// The scripted sharing service (mock_sharing_service.py) as a test fixture: started on a free
// loopback port, its routes written as JSON, its request log read back, stopped with the object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

#ifndef ORVO_MOCK_SHARING_SERVICE
#error "ORVO_MOCK_SHARING_SERVICE must name tests/support/mock_sharing_service.py"
#endif

namespace orvo::test {

class MockSharingService {
public:
    // How long the service may take to print its port.
    static constexpr std::chrono::milliseconds kStartLimit{15000};

    MockSharingService() = default;
    MockSharingService(const MockSharingService&) = delete;
    MockSharingService& operator=(const MockSharingService&) = delete;
    ~MockSharingService() { stop(); }

    // Starts the service with its script and log in folder (made when missing); HTTPS when
    // certFile and keyFile are given. False with error set when it did not report a port in time.
    bool start(const std::string& folder, std::string& error, const std::string& certFile = {},
               const std::string& keyFile = {}) {
        stop();
        std::filesystem::create_directories(folder);
        static int serial = 0;
        const std::string base = folder + "/mock" + std::to_string(++serial);
        script_ = base + "-routes.json";
        log_ = base + "-requests.jsonl";
        tls_ = !certFile.empty();
        setRoutes("[]");
        std::vector<std::string> args = {ORVO_MOCK_SHARING_SERVICE, "--script", script_, "--log", log_};
        if (tls_) args.insert(args.end(), {"--cert", certFile, "--key", keyFile});
        const std::string python = ChildProcess::findOnPath("python3");
        if (python.empty()) {
            error = "python3 is not on PATH";
            return false;
        }
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) {
            error = "no pipe";
            return false;
        }
        const bool started = process_.start(python, args, {{fds[1], STDOUT_FILENO}});
        ::close(fds[1]);
        std::string line;
        const auto until = std::chrono::steady_clock::now() + kStartLimit;
        while (started && line.find('\n') == std::string::npos) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd pfd{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[64];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        const int port = line.find('\n') != std::string::npos ? std::atoi(line.c_str()) : 0;
        if (port <= 0 || port > 65535) {
            error = "the mock service did not report its port: \"" + line + "\"";
            process_.stop();
            return false;
        }
        port_ = static_cast<uint16_t>(port);
        return true;
    }

    // Ends the service (SIGTERM to its pid).
    void stop() {
        process_.stop();
        port_ = 0;
    }

    uint16_t port() const noexcept { return port_; }
    // "http://127.0.0.1:port" (https when started with a certificate).
    std::string origin() const { return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& path) const { return origin() + path; }

    // Replaces the routes with a JSON array of route objects (see the script's description).
    // Written to a new file and renamed, so a request never reads half a script.
    void setRoutes(const std::string& routesJson) {
        const std::string temporary = script_ + ".new";
        std::ofstream(temporary) << "{\"routes\": " << routesJson << "}\n";
        std::filesystem::rename(temporary, script_);
    }

    // The log's lines, one JSON object each, in the order written.
    std::vector<std::string> logLines() const {
        std::vector<std::string> lines;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) lines.push_back(line);
        return lines;
    }
    void clearLog() const { std::filesystem::remove(log_); }

private:
    ChildProcess process_;
    std::string script_;
    std::string log_;
    uint16_t port_ = 0;
    bool tls_ = false;
};

}  // namespace orvo::test
