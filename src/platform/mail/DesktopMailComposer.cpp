// The desktop's mail composer: an outbox copy of each message, handed on to xdg-email.
#include "platform/mail/DesktopMailComposer.h"

#include "platform/base/Folders.h"
#include "platform/base/NewFile.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/OrvoPaths.h"
#include "platform/base/RunLoop.h"
#include "platform/base/Spawn.h"
#include "platform/mail/MimeMessage.h"

#include <glib.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvo {
namespace {

constexpr const char* kMailProgram = "xdg-email";

// How often the child is looked at where no pidfd can watch it, in seconds.
constexpr double kReapPollSeconds = 0.1;

// xdg-email runs a mail client that was not running in the foreground, until the user closes it:
// a mail program still running after this long has the message, and the screen comes back.
constexpr double kHandOverSeconds = 3.0;

// Whether program is an executable file in one of PATH's folders.
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    const std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= folders.size()) {
        const size_t end = std::min(folders.find(':', start), folders.size());
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        const std::string candidate = folder + "/" + program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// The sender of the outbox copy: this user at this host.
std::string senderAddress() { return std::string(g_get_user_name()) + "@" + g_get_host_name(); }

// "mail-<local date>-<time>.eml"; writeNewFile numbers it when taken.
std::string messageFileName() {
    const time_t now = ::time(nullptr);
    struct tm local {};
    ::localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    return std::string("mail-") + stamp + ".eml";
}

// The name of path's last component without its extension.
std::string stemOf(const std::string& path) {
    std::string name = path.substr(path.rfind('/') + 1);
    return name.substr(0, name.rfind('.'));
}

// The composer stand-in: sends when first shown, reports once to its delegate.
class DesktopComposer final : public ui::ViewController {
public:
    DesktopComposer(MailMessage message, MailComposerDelegate* delegate)
        : message_(std::move(message)), delegate_(delegate) {}
    ~DesktopComposer() override {
        if (watch_) watch_->invalidate();
        if (timer_) timer_->invalidate();
        if (handOver_) handOver_->invalidate();
        if (pidfd_ >= 0) ::close(pidfd_);
    }

    void viewDidAppear(bool) override {
        if (started_) return;  // shown again after a screen over it went: sent already
        started_ = true;
        send();
    }

protected:
    void loadView() override { setView(std::make_shared<ui::View>()); }

private:
    void send();
    // Files for the attachments in a new folder beside the message; false when one cannot be written.
    bool writeAttachments(const std::string& outbox, std::vector<std::string>& paths);
    void watchChild();
    void childEnded(int status);
    void report(MailComposeResult result);

    MailMessage message_;
    MailComposerDelegate* delegate_;
    bool started_ = false;
    bool reported_ = false;
    std::string messagePath_;
    pid_t child_ = -1;
    int pidfd_ = -1;
    DescriptorWatchPtr watch_;
    TimerPtr timer_;
    TimerPtr handOver_;
};

void DesktopComposer::send() {
    const std::string outbox = DesktopMailComposerBackend::outbox();
    if (outbox.empty()) {
        OrvoLog("Mail: cannot make the outbox %s/Outbox: %s", privateDir().c_str(), std::strerror(errno));
        report(MailComposeResult::Failed);
        return;
    }
    const NewFileOutcome written = writeNewFile(outbox, messageFileName(), buildMimeMessage(message_, senderAddress()));
    if (!written.ok()) {
        OrvoLog("Mail: cannot write the message into the outbox %s: %s", outbox.c_str(), written.description().c_str());
        report(MailComposeResult::Failed);
        return;
    }
    messagePath_ = written.path;

    std::vector<std::string> attachments;
    if (!writeAttachments(outbox, attachments)) {
        OrvoLog("Mail: saved as %s; its attachments could not be written for the mail program", messagePath_.c_str());
        report(MailComposeResult::Saved);
        return;
    }
    std::vector<std::string> argv = {kMailProgram, "--utf8",     "--subject", oneLineText(message_.subject),
                                     "--body",     message_.body};
    for (const std::string& path : attachments) {
        argv.emplace_back("--attach");
        argv.push_back(path);
    }
    for (const std::string& to : message_.toRecipients) {
        std::string address = oneLineText(to);
        // A recipient is never an option of xdg-email.
        if (!address.empty() && address.front() != '-') argv.push_back(std::move(address));
    }
    if (const int error = spawnProgram(argv, child_); error != 0) {
        OrvoLog("Mail: saved as %s; %s not started: %s", messagePath_.c_str(), kMailProgram, std::strerror(error));
        child_ = -1;
        report(MailComposeResult::Saved);
        return;
    }
    watchChild();
}

bool DesktopComposer::writeAttachments(const std::string& outbox, std::vector<std::string>& paths) {
    if (message_.attachments.empty()) return true;
    std::string folder = outbox + "/" + stemOf(messagePath_) + "-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) return false;
    for (const MailAttachment& attachment : message_.attachments) {
        const std::string name = OrvoSafeFileName(attachment.fileName).value_or("attachment");
        NewFileOutcome file = writeNewFile(folder, name, attachment.data);
        if (!file.ok() && name != "attachment") file = writeNewFile(folder, "attachment", attachment.data);
        if (!file.ok()) return false;
        paths.push_back(std::move(file.path));
    }
    return true;
}

void DesktopComposer::watchChild() {
    RunLoop* loop = RunLoop::main();
    if (loop == nullptr) {  // no main loop to come back to: this thread waits
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {}
        childEnded(status);
        return;
    }
    // The loop keeps the watch and its callback, and the callback this screen, until the child ends.
    auto self = std::static_pointer_cast<DesktopComposer>(shared_from_this());
    const auto reap = [self] {
        const std::shared_ptr<DesktopComposer> keep = self;  // ending the watch releases this closure
        int status = 0;
        const pid_t done = ::waitpid(keep->child_, &status, WNOHANG);
        if (done == 0 || (done < 0 && errno == EINTR)) return;
        if (done < 0) status = -1;  // reaped by someone else: its result is unknown
        keep->childEnded(status);
    };
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, child_, 0));
    if (pidfd_ >= 0) {
        watch_ =
            loop->watchDescriptor(pidfd_, WatchEvents::kReadable, [reap](DescriptorWatch&, WatchEvents) { reap(); });
    } else {
        timer_ = loop->scheduleTimer(kReapPollSeconds, true, [reap](Timer&) { reap(); });
    }
    handOver_ = loop->scheduleTimer(kHandOverSeconds, false, [self](Timer&) {
        if (self->child_ < 0 || self->reported_) return;
        OrvoLog("Mail: %s handed to the mail program, which is still open", self->messagePath_.c_str());
        self->report(MailComposeResult::Sent);
    });
}

void DesktopComposer::childEnded(int status) {
    if (watch_) watch_->invalidate();
    if (timer_) timer_->invalidate();
    if (handOver_) handOver_->invalidate();
    watch_.reset();
    timer_.reset();
    handOver_.reset();
    if (pidfd_ >= 0) ::close(pidfd_);
    pidfd_ = -1;
    child_ = -1;
    if (reported_) return;  // told already when the mail program stayed open
    if (status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        OrvoLog("Mail: %s handed to the mail program", messagePath_.c_str());
        report(MailComposeResult::Sent);
    } else {
        std::string how = "its result is unknown";
        if (status != -1 && WIFEXITED(status)) how = "it exited with " + std::to_string(WEXITSTATUS(status));
        if (status != -1 && WIFSIGNALED(status)) how = "it ended by signal " + std::to_string(WTERMSIG(status));
        OrvoLog("Mail: saved as %s; %s failed: %s", messagePath_.c_str(), kMailProgram, how.c_str());
        report(MailComposeResult::Saved);
    }
}

void DesktopComposer::report(MailComposeResult result) {
    if (reported_) return;
    reported_ = true;
    if (delegate_ == nullptr) return;
    auto self = std::static_pointer_cast<DesktopComposer>(shared_from_this());
    // Never from inside the presentation: the delegate dismisses this screen.
    const auto tell = [self, result] { self->delegate_->mailComposeControllerDidFinish(*self, result); };
    if (RunLoop* loop = RunLoop::main()) {
        loop->post(tell);
    } else {
        tell();
    }
}

}  // namespace

std::string DesktopMailComposerBackend::outbox() {
    const std::string folder = privateDir();
    if (!makeDirs(folder)) return {};
    std::string path = folder + "/Outbox";
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return {};
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return {};
    }
    if (::access(path.c_str(), W_OK | X_OK) != 0) return {};
    return path;
}

bool DesktopMailComposerBackend::canSendMail() const { return !outbox().empty() || onPath(kMailProgram); }

std::shared_ptr<ui::ViewController> DesktopMailComposerBackend::makeComposer(const MailMessage& message,
                                                                             MailComposerDelegate* delegate) {
    if (!canSendMail()) return nullptr;
    return std::make_shared<DesktopComposer>(message, delegate);
}

}  // namespace orvo
