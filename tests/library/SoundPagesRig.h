// The sound pages' tests' rig: the prepared main screen (tests/app/MainScreenRig.h) with the
// sound page and the save page at hand, the media folder's listing, a mail backend that keeps
// the message it was given, and readers of patch files and codings.
#pragma once

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "app/DigiButton.h"
#include "app/DigiSelect.h"
#include "app/EditViewController.h"
#include "app/MainScreenRig.h"
#include "engine/core/Base64Coding.h"
#include "library/SaveViewController.h"
#include "library/SoundViewController.h"
#include "platform/mail/MailComposer.h"
#include "platform/ui/controls/AlertView.h"

namespace orvo::library {

using app::MainScreenRig;
using app::Screen;

// Captures the message it is asked to compose; its composer is an empty screen.
class CapturingComposer : public MailComposerBackend {
public:
    bool canSendMail() const override { return true; }
    std::shared_ptr<ui::ViewController> makeComposer(const MailMessage& m, MailComposerDelegate* d) override {
        message = m;
        delegate = d;
        composer = std::make_shared<ui::ViewController>();
        composer->setView(std::make_shared<ui::View>(ui::Rect{0, 0, 480, 320}));
        ++made;
        return composer;
    }
    MailMessage message;
    MailComposerDelegate* delegate = nullptr;
    std::shared_ptr<ui::ViewController> composer;
    int made = 0;
};

// The bytes of a file, or none.
inline std::optional<std::string> fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The value of key in a program coding, or none (a key with a data blob has its value on its
// last line).
inline std::optional<std::string> codingValue(const std::string& coding, const std::string& key) {
    const std::string marker = "\n" + key + "\t";
    const size_t at = coding.rfind(marker);
    if (at == std::string::npos) return std::nullopt;
    const size_t from = at + marker.size();
    return coding.substr(from, coding.find('\n', from) - from);
}

// How a folder refuses new data in unwritableFolder.
enum class Unwritable {
    ReadOnly,   // a read-only file system (root), else a folder without write permission
    Full,       // a full file system of 64 KiB (root), else a file size limit of 64 bytes
    SizeLimit,  // a file size limit of 64 bytes (RLIMIT_FSIZE)
};

struct ChildOutcome {
    bool ran = false;     // false: the child could not make the folder so (why says)
    int status = -1;      // the check's result
    std::string why;
};

// Runs check in a child process in which folder refuses new data as kind says, keeping the
// files it holds; check gets the errno the writes meet and answers 0 when it passed. As root the
// child gets mounts of its own (a tmpfs over folder), so nothing outside it changes.
inline ChildOutcome unwritableFolder(const std::string& folder, Unwritable kind, const std::function<int(int)>& check) {
    constexpr int kNoNamespace = 77;
    const pid_t child = ::fork();
    if (child < 0) return {false, -1, "fork failed"};
    if (child == 0) {
        const bool root = ::geteuid() == 0;
        int expected = EFBIG;
        const auto limitSize = [] {
            std::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{64, 64};
            if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(kNoNamespace);
        };
        if (kind == Unwritable::SizeLimit || (kind == Unwritable::Full && !root)) {
            limitSize();
        } else if (!root) {
            if (::chmod(folder.c_str(), 0500) != 0) ::_exit(kNoNamespace);
            expected = EACCES;
        } else {
            // The folder's files, put back into the tmpfs that hides them.
            std::map<std::string, std::string> kept;
            for (const auto& e : std::filesystem::directory_iterator(folder))
                if (e.is_regular_file()) kept[e.path().filename().string()] = fileText(e.path().string()).value_or("");
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
                ::_exit(kNoNamespace);
            const char* size = kind == Unwritable::Full ? "size=64k" : "size=4m";
            if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, size) != 0) ::_exit(kNoNamespace);
            for (const auto& [name, text] : kept) std::ofstream(folder + "/" + name, std::ios::binary) << text;
            if (kind == Unwritable::Full) {
                std::ofstream filler(folder + "/filler", std::ios::binary);
                const std::string block(4096, 'f');
                while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
                }
                expected = ENOSPC;
            } else {
                if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                    ::_exit(kNoNamespace);
                expected = EROFS;
            }
        }
        const int result = check(expected);
        if (!root && kind == Unwritable::ReadOnly) ::chmod(folder.c_str(), 0700);
        ::_exit(result);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return {false, -1, "the child did not end normally"};
    if (WEXITSTATUS(status) == kNoNamespace) return {false, -1, "the child cannot make the folder unwritable"};
    return {true, WEXITSTATUS(status), {}};
}

class SoundPagesRig : public MainScreenRig {
public:
    explicit SoundPagesRig(ui::Idiom idiom = ui::Idiom::Phone, float scale = 1.0f)
        : MainScreenRig(idiom, 1000, nullptr, scale) {}
    ~SoundPagesRig() { setMailComposerBackend(nullptr); }

    std::string documents() const { return home.path() + "/documents"; }
    std::string privateDir() const { return home.path() + "/private"; }
    std::string bankFile() const { return privateDir() + "/DefaultBank0"; }

    // The sound page, shown.
    SoundViewController& soundPage() {
        main->showSoundView(nullptr);
        auto* page = dynamic_cast<SoundViewController*>(main->screen(Screen::Sound));
        if (page == nullptr) ADD_FAILURE() << "the sound page is not made";
        return *page;
    }
    // The save page, shown by the editor as the Save buttons show it: the phone's editor, the
    // tablet's side panel.
    SaveViewController& savePage() {
        if (ui::isTablet()) {
            main->showSaveView(nullptr);
        } else {
            main->showEditView(nullptr);
            if (auto* editor = dynamic_cast<app::EditViewController*>(main->editViewController())) editor->save();
        }
        SaveViewController* page = shownSavePage();
        if (page == nullptr) ADD_FAILURE() << "the save page is not shown";
        return *page;
    }
    app::EditViewController* saveFrame() const {
        return dynamic_cast<app::EditViewController*>(ui::isTablet() ? main->editViewController2()
                                                                     : main->editViewController());
    }
    SaveViewController* shownSavePage() const {
        app::EditViewController* frame = saveFrame();
        return frame != nullptr ? dynamic_cast<SaveViewController*>(frame->lastSubviewController()) : nullptr;
    }

    // Presses a view as a finger would (down and up at its centre).
    void tap(const ui::View* v) {
        ASSERT_NE(v, nullptr);
        ui.tap(test::UiHarness::centerOf(*v));
    }

    // The media folder's entries: name -> contents ("" for what is not a regular file).
    std::map<std::string, std::string> mediaFiles() const {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(documents(), ec))
            files[e.path().filename().string()] = e.is_regular_file() ? fileText(e.path().string()).value_or("") : "";
        return files;
    }

    // The alerts shown over the window now.
    int alertsShown() {
        int n = 0;
        for (const auto& v : ui.window.rootView().subviews())
            if (auto* a = dynamic_cast<const ui::AlertView*>(v.get()); a != nullptr && a->isVisible()) ++n;
        return n;
    }

    // The edit program's coding and a bank program's, and a program's title.
    std::string editCoding() const { return rack.getCoding(0); }
    std::string bankCoding(int32_t program) const { return rack.getProgramCoding(program, 0); }
    std::string title(int32_t program) const { return rack.getProgramTitle(program, 0); }

    CapturingComposer mail;
};

}  // namespace orvo::library
