// A private jackd on the dummy driver for tests that need a real JACK server.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

namespace orvo::test {

inline jack_client_t* openJackClient(const char* clientName, const std::string& server) {
    jack_status_t status{};
    return jack_client_open(clientName, static_cast<jack_options_t>(JackNoStartServer | JackServerName), &status,
                            server.c_str());
}

// jackd -n <name> -S -t 10000 -d dummy -r <rate> -p <period>, ended with the object (and with
// this process). Synchronous (-S), with a long client timeout: the server waits each cycle until
// every client is done, so a client slowed down by a sanitizer never finds its input buffers
// rewritten by the next cycle while it still reads them, and is not thrown out.
//
// A server that did not end cleanly can leave its name in JACK's registry of eight servers, which
// then fills up for good; so such a server is run once more, without clients, and stopped.
class JackTestServer {
public:
    ~JackTestServer() { stop(); }

    bool start(const std::string& name, uint32_t rate, uint32_t period, const std::string& logPath, std::string& why) {
        name_ = name;
        rate_ = rate;
        period_ = period;
        logPath_ = logPath;
        return spawn(why);
    }

    const std::string& name() const { return name_; }

    // Ends the server; false when it did not end by itself on SIGTERM (a client it still waits
    // for holds it up) and had to be killed.
    bool stop() {
        if (pid_ > 0) cleanExit_ = terminate();
        const bool clean = cleanExit_;
        if (name_.empty()) return clean;
        std::string why;
        if (!cleanExit_ && spawn(why)) terminate();
        cleanExit_ = true;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec)) {
            const std::string file = e.path().filename().string();
            if (file.rfind("jack_sem.", 0) == 0 && file.find("_" + name_ + "_") != std::string::npos) {
                std::filesystem::remove(e.path(), ec);
            }
        }
        name_.clear();
        return clean;
    }

private:
    bool spawn(std::string& why) {
        using namespace std::chrono_literals;
        const std::string rateText = std::to_string(rate_);
        const std::string periodText = std::to_string(period_);
        const char* argv[] = {"jackd",          "-n", name_.c_str(),      "-S",   "-t", "10000", "-d", "dummy", "-r",
                              rateText.c_str(), "-p", periodText.c_str(), nullptr};
        const int logFd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (logFd < 0) {
            why = "the server's log cannot be made";
            return false;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            // Only async-signal-safe calls between fork and exec.
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
            ::dup2(logFd, 1);
            ::dup2(logFd, 2);
            ::execvp("jackd", const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::close(logFd);
        if (pid_ < 0) {
            why = std::string("jackd cannot be run: ") + std::strerror(errno);
            return false;
        }
        // A loaded machine (other test runs start servers of their own) can take seconds.
        const auto until = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < until) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                std::ifstream log(logPath_);
                why = WIFEXITED(status) && WEXITSTATUS(status) == 127
                          ? "jackd is not installed"
                          : "jackd ended at once: " + std::string(std::istreambuf_iterator<char>(log), {});
                return false;
            }
            if (jack_client_t* probe = openJackClient("orvo-probe", name_)) {
                jack_client_close(probe);
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        why = "jackd did not answer within 30 s";
        terminate();
        return false;
    }

    // Ends the server; whether it exited by itself after SIGTERM.
    bool terminate() {
        using namespace std::chrono_literals;
        ::kill(pid_, SIGTERM);
        const auto until = std::chrono::steady_clock::now() + 15s;
        int status = 0;
        bool clean = true;
        while (::waitpid(pid_, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > until) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
                clean = false;
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        pid_ = -1;
        return clean && WIFEXITED(status);
    }

    std::string name_;
    bool cleanExit_ = true;
    uint32_t rate_ = 44100;
    uint32_t period_ = 128;
    std::string logPath_;
    pid_t pid_ = -1;
};

}  // namespace orvo::test
