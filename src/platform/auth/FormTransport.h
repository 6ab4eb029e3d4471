// The one kind of request the sign-in needs from an HTTP client: a form POST.
#pragma once

#include <functional>
#include <string>

namespace orvo {

struct FormReply {
    int status = 0;     // the HTTP status; 0 when no reply came
    std::string body;   // the reply's body
    std::string error;  // status 0: why (for the log; no URL query, no body)
};

class FormTransport {
public:
    using Done = std::function<void(const FormReply& reply)>;

    virtual ~FormTransport() = default;

    // POSTs body as application/x-www-form-urlencoded to url. done runs exactly once, on the main
    // thread, and never inside this call.
    virtual void postForm(const std::string& url, const std::string& body, Done done) = 0;
};

}  // namespace orvo
