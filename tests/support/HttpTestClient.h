// A raw HTTP client for tests of the web server: requests written on loopback sockets while
// the test drives the main loop itself, each wait bounded by a deadline.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

#include "platform/base/RunLoop.h"

namespace orvo::test {

struct HttpResponse {
    int status = 0;        // 0: no reply was read
    std::string headers;   // the head, lines as sent
    std::string body;
};

class HttpTestClient {
public:
    HttpTestClient(RunLoop& loop, uint16_t port) : loop_(loop), port_(port) {}

    void setPort(uint16_t port) { port_ = port; }

    // A non-blocking socket connecting to 127.0.0.1 at the port.
    int connectClient() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port_);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return fd;
    }

    // Runs the loop until done() or the deadline, waiting a little on fd between passes.
    template <typename Done>
    bool drive(int fd, short events, Done done, std::chrono::milliseconds deadline = std::chrono::seconds(5)) {
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            loop_.runOnce(false);
            pollfd p{fd, events, 0};
            ::poll(&p, fd >= 0 ? 1 : 0, 2);
        }
        return true;
    }

    // Writes all of raw on fd; false when the peer stopped taking it or the deadline passed.
    bool sendAll(int fd, const std::string& raw) {
        size_t sent = 0;
        bool failed = false;
        const bool done = drive(fd, POLLOUT, [&] {
            const ssize_t n = ::send(fd, raw.data() + sent, raw.size() - sent, MSG_NOSIGNAL);
            if (n > 0) sent += static_cast<size_t>(n);
            failed = n < 0 && errno != EAGAIN && errno != EINPROGRESS && errno != ENOTCONN;
            return sent == raw.size() || failed;
        });
        return done && !failed;
    }

    // Reads the reply on fd until the server closes the connection.
    HttpResponse receive(int fd) {
        std::string bytes;
        drive(fd, POLLIN, [&] {
            char buffer[65536];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            if (n > 0) bytes.append(buffer, static_cast<size_t>(n));
            return n == 0 || (n < 0 && errno != EAGAIN);
        });
        HttpResponse response;
        const size_t end = bytes.find("\r\n\r\n");
        if (bytes.rfind("HTTP/1.", 0) == 0 && end != std::string::npos) {
            response.status = std::stoi(bytes.substr(9, 3));
            response.headers = bytes.substr(0, end + 2);
            response.body = bytes.substr(end + 4);
        }
        return response;
    }

    // Writes raw on a fresh connection and reads the reply until the server closes it (none
    // with closeEarly: the client hangs up after writing).
    HttpResponse exchange(const std::string& raw, bool closeEarly = false) {
        const int fd = connectClient();
        sendAll(fd, raw);
        HttpResponse response;
        if (!closeEarly) response = receive(fd);
        ::close(fd);
        return response;
    }

private:
    RunLoop& loop_;
    uint16_t port_ = 0;
};

// Whether a blocking connect to 127.0.0.1 at port is refused (nothing listens there).
inline bool connectionRefused(uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool refused = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 && errno == ECONNREFUSED;
    ::close(fd);
    return refused;
}

// Request texts for 127.0.0.1 that close the connection after the reply.
inline std::string httpGet(const std::string& path, const std::string& extra = "") {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extra + "\r\n";
}

inline std::string httpPost(const std::string& path, const std::string& type, const std::string& body,
                            const std::string& extra = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: " + type +
           "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n" + body;
}

// One part of a multipart body with the boundary "B".
inline std::string multipartPart(const std::string& disposition, const std::string& data) {
    return "--B\r\nContent-Disposition: " + disposition + "\r\n\r\n" + data + "\r\n";
}

// A whole multipart body of the boundary "B" with the file part "newfile".
inline std::string multipartUpload(const std::string& fileName, const std::string& data) {
    return multipartPart("form-data; name=\"newfile\"; filename=\"" + fileName + "\"", data) + "--B--\r\n";
}

inline constexpr const char* kMultipartType = "multipart/form-data; boundary=B";

}  // namespace orvo::test
