// Tests of the desktop's mail composer: the outbox copy, the hand-over to xdg-email (a fake that
// records its arguments) and what the delegate is told.
#include "platform/mail/DesktopMailComposer.h"

#include "MimeTestSupport.h"
#include "platform/base/Folders.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/RunLoop.h"
#include "support/PlatformTestSupport.h"
#include "support/UiControlsTestSupport.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using orvo::MailComposeResult;
using orvo::MailMessage;
using orvo::test::readText;
using orvo::test::TempDir;
namespace fs = std::filesystem;

// Records each result and dismisses the composer, as the screens do.
class RecordingDelegate final : public orvo::MailComposerDelegate {
public:
    // Keeps a reference only, so the presenter has to outlive the delegate.
    explicit RecordingDelegate(orvo::ui::ViewController& presenter) : presenter_(presenter) {}
    void mailComposeControllerDidFinish(orvo::ui::ViewController&, MailComposeResult result) override {
        // Recorded before the dismissal, so the result is already there whatever the dismissal
        // sets off.
        results.push_back(result);
        presenter_.dismissModalViewController(true);
    }
    std::vector<MailComposeResult> results;

private:
    orvo::ui::ViewController& presenter_;
};

enum class MailProgram { kExits0, kExits3, kMissing };

class DesktopMailComposerTest : public ::testing::Test {
protected:
    // The environment comes first, since the folders and the log used afterwards depend on it. The
    // members were already constructed by then and must not have needed it.
    void SetUp() override {
        env_.set("ORVO_HOME", home_.path());
        env_.set("ORVO_FAKE_ARGS", bin_ / "args");
        env_.set("PATH", bin_.path());  // the fake only: the real xdg-email must never run
        OrvoLogResetForTests();         // the log goes into this home
        // getcwd returns the buffer itself on success and null on failure, so comparing the
        // pointers is the error check.
        ASSERT_EQ(::getcwd(oldCwd_, sizeof oldCwd_), oldCwd_);
        ASSERT_EQ(::chdir(work_.path().c_str()), 0);  // where an injected command would leave its file
        // No thread runs this loop by itself; it moves only when send() turns it.
        orvo::RunLoop::setMain(&loop_);
        presenter_->setView(std::make_shared<orvo::ui::View>());
        presenter_->addViewTo(ui_.window.rootView());
        // Worked out here and not in a member initializer, which would run before ORVO_HOME is
        // set.
        outbox_ = orvo::privateDir() + "/Outbox";
    }
    void TearDown() override {
        // The members are destroyed after TearDown, so the global pointer is cleared while loop_
        // still exists.
        orvo::RunLoop::setMain(nullptr);
        // Leaves the temporary folder before work_ goes away.
        ASSERT_EQ(::chdir(oldCwd_), 0);
        OrvoLogResetForTests();
    }

    void installMailProgram(int exitCode, int staysOpenSeconds = 0) {
        // The script writes a NUL after each argument, because the arguments themselves contain
        // line breaks and spaces. It appends, so a second start adds to the same file. The sleep
        // needs its full path, as PATH holds nothing but the fake's folder. The stream is closed
        // at the end of this statement, before the file is made executable.
        std::ofstream(bin_ / "xdg-email") << "#!/bin/sh\n"
                                             "for a in \"$@\"; do printf '%s\\0' \"$a\" >> \"$ORVO_FAKE_ARGS\"; done\n"
                                             "/bin/sleep "
                                          << staysOpenSeconds << "\nexit " << exitCode << "\n";
        ASSERT_EQ(::chmod((bin_ / "xdg-email").c_str(), 0755), 0);
    }

    // The arguments the fake was started with.
    std::vector<std::string> recordedArguments() {
        std::vector<std::string> args;
        const std::string all = readText(bin_ / "args");
        size_t start = 0;
        // For "a", NUL, "b", NUL the first NUL is at 1 and gives "a"; start moves to 2, and the
        // NUL at 3 gives "b". An empty argument is kept as an empty string, and text without a
        // closing NUL is dropped.
        for (size_t end = all.find('\0'); end != std::string::npos; end = all.find('\0', start = end + 1))
            args.push_back(all.substr(start, end - start));
        return args;
    }

    // Presents a composer for message and runs the loop until the delegate is told.
    std::vector<MailComposeResult> send(const MailMessage& message) {
        RecordingDelegate delegate(*presenter_);
        auto composer = backend_.makeComposer(message, &delegate);
        // An empty list never equals the one result the callers expect, so a refused composer
        // fails their check.
        if (!composer) return {};
        EXPECT_TRUE(presenter_->presentModalViewController(composer, true));
        // The result has to arrive through the run loop later, not from inside the call that
        // presents the composer.
        EXPECT_TRUE(delegate.results.empty()) << "told while still being presented";
        // Ends the wait if no result ever comes; the list is then empty and the caller's
        // comparison fails.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (delegate.results.empty() && std::chrono::steady_clock::now() < deadline) {
            // The short pause after a turn that returns 0 keeps the wait from spinning while the
            // mail program runs.
            if (loop_.runOnce(false) == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // A second result would be appended during these turns and break the comparison with a
        // list of one.
        for (int i = 0; i < 5; ++i) loop_.runOnce(false);  // nothing more comes
        EXPECT_EQ(presenter_->modalViewController(), nullptr) << "dismissed by the delegate";
        return delegate.results;
    }

    std::vector<std::string> outboxMessages() {
        std::vector<std::string> paths;
        // In some tests the outbox is missing or a plain file, and a directory_iterator would
        // throw on either. The walk does not enter subfolders, so only messages lying directly in
        // the outbox count.
        if (!fs::is_directory(outbox_)) return paths;
        for (const fs::directory_entry& e : fs::directory_iterator(outbox_))
            if (e.path().extension() == ".eml") paths.push_back(e.path());
        return paths;
    }

    // Members are destroyed in reverse order: the environment goes before the three folders its
    // variables point into, and the loop outlives the screens and the backend declared after it.
    TempDir home_;
    TempDir bin_;
    TempDir work_;
    orvo::test::ScopedEnv env_;
    char oldCwd_[4096] = {};
    orvo::RunLoop loop_;
    orvo::test::UiHarness ui_{orvo::ui::Idiom::Tablet};
    std::shared_ptr<orvo::ui::ViewController> presenter_ = std::make_shared<orvo::ui::ViewController>();
    orvo::DesktopMailComposerBackend backend_;
    std::string outbox_;
};

// Each text carries shell syntax that would create a file named pwned if a shell ever interpreted
// it, and the second recipient looks like an option. The attachment contents "one" to "five" tell
// the files apart even where two names are equal.
MailMessage hostileMail() {
    MailMessage m;
    m.toRecipients = {"someone@example.org", "--attach=/etc/passwd"};
    m.subject = "My Sound; $(touch pwned) `touch pwned` \"q\" 'x' | rm -rf . &";
    m.body = "first line\nsecond $(touch pwned) line\nBODY-MARKER-7f3a";
    m.isHTML = false;
    m.attachments = {
        {"one", "binary/octet-stream", "My Sound.orvopro"},
        {"two", "binary/octet-stream", "Grüße.orvopro"},
        {"three", "binary/octet-stream", ".."},
        {"four", "binary/octet-stream", "My Sound.orvopro"},
        {"five", "binary/octet-stream", "sub/$(touch pwned).orvopro"},
    };
    return m;
}

TEST_F(DesktopMailComposerTest, HandsEveryTextToXdgEmailAsOneArgumentAndRunsNothing) {
    installMailProgram(0);
    const MailMessage m = hostileMail();
    EXPECT_EQ(send(m), std::vector<MailComposeResult>{MailComposeResult::Sent});

    const std::vector<std::string> args = recordedArguments();
    // Five arguments for the charset, subject and body, two for each of the five attachments and
    // one for the remaining recipient: 5 + 10 + 1 = 16. Asserted because the indexes below rely on
    // it.
    ASSERT_EQ(args.size(), 16u) << readText(bin_ / "args");
    EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 5),
              (std::vector<std::string>{"--utf8", "--subject", m.subject, "--body", m.body}));
    // The name ".." is replaced by "attachment", the second "My Sound" gets a 1 before its
    // extension, and of "sub/$(touch pwned).orvopro" only the last path component is left.
    const std::vector<std::pair<std::string, std::string>> files = {{"My Sound.orvopro", "one"},
                                                                    {"Grüße.orvopro", "two"},
                                                                    {"attachment", "three"},
                                                                    {"My Sound1.orvopro", "four"},
                                                                    {"$(touch pwned).orvopro", "five"}};
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].first);
        // The attachment pairs start at index 5: for i = 2 the option is argument 9 and its path
        // argument 10.
        EXPECT_EQ(args[5 + 2 * i], "--attach");
        const std::string& path = args[6 + 2 * i];
        EXPECT_EQ(fs::path(path).filename(), files[i].first);
        // Each attachment lies in a folder of its own level below the outbox, so the outbox is two
        // steps up from the file.
        EXPECT_EQ(fs::path(path).parent_path().parent_path(), outbox_);
        EXPECT_EQ(readText(path), files[i].second);
    }
    EXPECT_EQ(args[15], "someone@example.org");  // the option-like recipient is left out

    for (const std::string& dir : {work_.path(), bin_.path(), home_.path()})
        EXPECT_FALSE(fs::exists(dir + "/pwned")) << dir;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(home_.path()))
        EXPECT_NE(e.path().filename(), "pwned");

    struct stat st {};
    ASSERT_EQ(::stat(outbox_.c_str(), &st), 0);
    // The mask removes the file type bits; what is left must give access to the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    const std::vector<std::string> messages = outboxMessages();
    ASSERT_EQ(messages.size(), 1u);
    const auto parsed = orvo::test::parseMessage(readText(messages[0]));
    ASSERT_TRUE(parsed);
    EXPECT_EQ(g_mime_message_get_subject(parsed.get()), m.subject);
    // The text and the five attachments.
    EXPECT_EQ(orvo::test::mixedParts(parsed.get()).size(), 6u);

    // Has to come before the log file is read, so that the lines logged so far are in it.
    OrvoLogFlush();
    const std::string log = readText(orvo::logDir() + "/log.txt");
    EXPECT_NE(log.find(messages[0]), std::string::npos) << log;
    EXPECT_EQ(log.find("BODY-MARKER-7f3a"), std::string::npos) << "the body never goes into the log";
}

TEST_F(DesktopMailComposerTest, TellsSentSavedOrFailedByWhatCouldBeDone) {
    struct Case {
        const char* what;
        std::optional<int> programExit;  // none: no xdg-email on PATH
        bool outboxBlocked;              // a file where the outbox folder belongs
        MailComposeResult expected;
        size_t messagesKept;
    };
    const std::vector<Case> cases = {
        {"xdg-email took it", 0, false, MailComposeResult::Sent, 1},
        {"xdg-email failed", 3, false, MailComposeResult::Saved, 1},
        {"no xdg-email", std::nullopt, false, MailComposeResult::Saved, 1},
        {"outbox cannot be written", 0, true, MailComposeResult::Failed, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the outbox or the file that blocked it, so each case counts only its own
        // messages.
        fs::remove_all(orvo::privateDir());
        fs::remove_all(bin_ / "xdg-email");
        // The fake appends to this file, so arguments of an earlier case would look like those of
        // the present one.
        fs::remove_all(bin_ / "args");
        if (c.programExit) installMailProgram(*c.programExit);
        if (c.outboxBlocked) {
            // The parent folder must exist before a plain file can take the outbox's name.
            ASSERT_TRUE(orvo::makeDirs(orvo::privateDir()));
            std::ofstream(outbox_) << "not a folder";
        }
        // True in all four cases, since either the outbox or the mail program is usable in each.
        // It is no promise of success: in the last case the program is there, but sending still
        // fails.
        EXPECT_TRUE(backend_.canSendMail());
        EXPECT_EQ(send(hostileMail()), std::vector<MailComposeResult>{c.expected});
        EXPECT_EQ(outboxMessages().size(), c.messagesKept);
        if (c.outboxBlocked) {
            EXPECT_EQ(readText(outbox_), "not a folder");
            EXPECT_FALSE(fs::exists(bin_ / "args")) << "nothing handed over without an outbox copy";
        }
    }
}

// A mail client started by xdg-email runs until the user closes it: the screen comes back while
// it is open, and its later end tells nothing more.
TEST_F(DesktopMailComposerTest, AMailProgramThatStaysOpenHasTheMessage) {
    installMailProgram(0, 5);
    // Taken before send(), so the limit below covers the whole exchange including its extra turns.
    // The fake sleeps for 5 seconds, so waiting for its exit would break the limit.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(send(hostileMail()), std::vector<MailComposeResult>{MailComposeResult::Sent});
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "told before the program ended";
    EXPECT_EQ(outboxMessages().size(), 1u);
}

TEST_F(DesktopMailComposerTest, CannotComposeWithoutOutboxOrMailProgram) {
    ASSERT_TRUE(orvo::makeDirs(orvo::privateDir()));
    std::ofstream(outbox_) << "not a folder";
    // Both ways are closed here: the outbox is blocked and no program is installed.
    EXPECT_FALSE(backend_.canSendMail());
    // The null delegate is of no consequence, as no composer is made.
    EXPECT_EQ(backend_.makeComposer(hostileMail(), nullptr), nullptr);
    installMailProgram(0);
    // The same backend object now answers differently, so the answer must be worked out on each
    // call and not remembered.
    EXPECT_TRUE(backend_.canSendMail());
}

}  // namespace
