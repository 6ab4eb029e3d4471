// A program run by a test (an X server, xdotool, the application): started, polled, signalled
// and ended with the object.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvo::test {

class ChildProcess {
public:
    // A descriptor of the test handed to the program under another number.
    struct FdMapping {
        int parentFd;
        int childFd;
    };

    ChildProcess() = default;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess() { stop(); }

    // The path of program when it is on PATH, else empty.
    static std::string findOnPath(std::string_view program) {
        const char* path = std::getenv("PATH");
        const std::string all = path != nullptr ? path : "/usr/bin:/bin";
        size_t start = 0;
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            const std::string candidate = all.substr(start, end - start) + "/" + std::string(program);
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
        return {};
    }

    // Runs the program at path with args; false when it cannot be started. A program still
    // running is ended first. The program gets SIGTERM when the test's thread that started it
    // ends, so a test that crashes or is killed by its timeout leaves no server behind.
    // environment: "NAME=value" entries the program gets on top of the test's own.
    bool start(const std::string& path, const std::vector<std::string>& args, const std::vector<FdMapping>& fds = {},
               const std::vector<std::string>& environment = {}) {
        stop();
        // Everything the child needs is built before fork: between fork and exec only
        // async-signal-safe calls.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
        for (char** e = environ; *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const std::string_view name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const std::string& own : environment)
                replaced = replaced || own.compare(0, name.size() + 1, std::string(name) + "=") == 0;
            if (!replaced) envp.push_back(*e);
        }
        envp.push_back(nullptr);
        const pid_t parent = ::getpid();
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (::getppid() != parent) ::_exit(127);  // the test ended before prctl took effect
            for (const FdMapping& m : fds) {
                // dup2 clears close-on-exec on the copy; a descriptor kept under its own number
                // needs it cleared by hand.
                if (m.parentFd == m.childFd) {
                    ::fcntl(m.childFd, F_SETFD, 0);
                } else if (::dup2(m.parentFd, m.childFd) < 0) {
                    ::_exit(127);
                }
            }
            ::execve(path.c_str(), argv.data(), envp.data());
            ::_exit(127);
        }
        if (pid < 0) return false;
        pid_ = pid;
        status_.reset();
        return true;
    }

    // Whether the program was started and has not ended yet.
    bool running() {
        if (pid_ <= 0) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        pid_ = -1;
        status_ = status;
        return false;
    }

    // Once the program has ended: whether it exited with status 0.
    bool succeeded() {
        if (running()) return false;
        return status_ && WIFEXITED(*status_) && WEXITSTATUS(*status_) == 0;
    }

    // Sends sig to the program while it runs; whether it was sent.
    bool signal(int sig) { return running() && ::kill(pid_, sig) == 0; }

    // Waits up to limit for the program to end; its wait status (as waitpid gives it) once it
    // has, none while it still runs.
    std::optional<int> waitForExit(std::chrono::milliseconds limit) {
        const auto until = std::chrono::steady_clock::now() + limit;
        while (running()) {
            if (std::chrono::steady_clock::now() > until) return std::nullopt;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status_;
    }

    // Runs the program at path with args to its end (ended after limit) and gives what it wrote
    // to its standard output; none when it could not run, did not end in time or failed.
    static std::optional<std::string> output(const std::string& path, const std::vector<std::string>& args,
                                             std::chrono::milliseconds limit) {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
        ChildProcess child;
        const bool started = child.start(path, args, {{fds[1], STDOUT_FILENO}});
        ::close(fds[1]);
        std::string text;
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            pollfd pfd{fds[0], POLLIN, 0};
            if (!started || left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
            char buf[4096];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;  // the program closed its output
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(fds[0]);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (!started || !child.waitForExit(std::max(left, std::chrono::milliseconds(0)))) return std::nullopt;
        if (!child.succeeded()) return std::nullopt;
        return text;
    }

    // Ends the program: SIGTERM, and SIGKILL when it is still there after kStopSeconds.
    void stop() {
        if (!running()) return;
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(kStopSeconds);
        int status = 0;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid_ = -1;
        status_ = status;
    }

private:
    static constexpr int kStopSeconds = 5;

    pid_t pid_ = -1;
    std::optional<int> status_;
};

}  // namespace orvo::test
