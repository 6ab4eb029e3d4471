// The token store: the Secret Service item, the private fallback file, and the two together.
#include "platform/auth/TokenStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <libsecret/secret.h>
#include <nlohmann/json.hpp>

#include "platform/base/FileUtil.h"
#include "platform/base/Folders.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/Url.h"

namespace orvo {
namespace {

// The file holds a few tokens; a larger one is not ours.
constexpr int64_t kMaxTokenFileBytes = 64 * 1024;

// Describes the stored item by its one attribute, the service key. The static is built on first
// use and lives to the program's end, so its address may be handed out freely.
const SecretSchema* tokenSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = SecretServiceTokens::kSchemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = SecretServiceTokens::kServiceAttribute;
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;  // the zeroed entry after the first ends the attribute list
    }();
    return &schema;
}

// Logs a Secret Service failure (its message describes the bus or the daemon, never our values).
SecretServiceTokens::Result unavailable(const char* what, GError* error) {
    // The message belongs to error, so it is logged before the free. error is null when a store
    // fails without giving a reason.
    OrvoLog("TokenStore: the Secret Service cannot %s: %s", what, error != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return SecretServiceTokens::Result::kUnavailable;
}

// Whether st describes something of ours that no one else may read or write.
bool privateToUs(const struct stat& st) { return st.st_uid == ::geteuid() && (st.st_mode & 077) == 0; }

}  // namespace

// ---- the Secret Service

SecretServiceTokens::Result SecretServiceTokens::load(std::string& text) const {
    GError* error = nullptr;
    gchar* secret =
        secret_password_lookup_sync(tokenSchema(), nullptr, &error, kServiceAttribute, serviceKey_.c_str(), nullptr);
    if (error != nullptr) return unavailable("look up the sign-in", error);
    // A null secret without an error means the search worked and found no item, which is different
    // from a service that cannot be reached.
    if (secret == nullptr) return Result::kNotFound;
    // The text is copied first, as the buffer is libsecret's; secret_password_free wipes it as
    // well as releasing it.
    text = secret;
    secret_password_free(secret);
    return Result::kOk;
}

// The label is only what a keyring program shows, while the attribute is what finds the item.
// Storing again under the same attribute value replaces the item instead of adding one.
SecretServiceTokens::Result SecretServiceTokens::save(const std::string& text) const {
    GError* error = nullptr;
    const std::string label = "OrvoSynth sign-in at " + redactedUrl(serviceKey_);
    const gboolean stored = secret_password_store_sync(tokenSchema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       text.c_str(), nullptr, &error, kServiceAttribute,
                                                       serviceKey_.c_str(), nullptr);
    if (error != nullptr || !stored) return unavailable("store the sign-in", error);
    return Result::kOk;
}

SecretServiceTokens::Result SecretServiceTokens::clear() const {
    GError* error = nullptr;
    const gboolean removed =
        secret_password_clear_sync(tokenSchema(), nullptr, &error, kServiceAttribute, serviceKey_.c_str(), nullptr);
    if (error != nullptr) return unavailable("remove the sign-in", error);
    return removed ? Result::kOk : Result::kNotFound;
}

// ---- the fallback file

TokenFile::TokenFile(std::string serviceKey, std::string folder)
    : serviceKey_(std::move(serviceKey)), folder_(std::move(folder)) {}

std::string TokenFile::defaultFolder() { return privateDir() + "/" + kFolderName; }

// With create false this only checks, so reading never makes a folder. With create true the same
// checks still follow, whether the folder is new or was there before.
bool TokenFile::folderUsable(bool create) const {
    if (create) {
        // Parents are made separately and only the last folder gets mode 0700 here: for "/a/b/t",
        // makeDirs receives "/a/b". A slash at position 0 leaves no parent to make.
        const size_t slash = folder_.rfind('/');
        if (slash != std::string::npos && slash > 0) makeDirs(folder_.substr(0, slash));
        if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
            OrvoLog("TokenStore: cannot make %s: %s", folder_.c_str(), std::strerror(errno));
            return false;
        }
    }
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the folder's place fails the directory
    // test even when it points to a good folder.
    if (::lstat(folder_.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode) || !privateToUs(st)) {
        OrvoLog("TokenStore: %s is not used: not a folder of ours closed to others", folder_.c_str());
        return false;
    }
    return true;
}

// None stands for a file that is absent as well as one that is unfit or unreadable; the callers
// treat both as having no entries.
std::optional<std::string> TokenFile::readEntries() const {
    if (!folderUsable(false)) return std::nullopt;
    // O_NOFOLLOW refuses a link in the file's place. O_NONBLOCK keeps the open from waiting on a
    // FIFO, which the regular-file test then turns away.
    const int fd = ::open(path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno != ENOENT) OrvoLog("TokenStore: cannot open %s: %s", path().c_str(), std::strerror(errno));
        return std::nullopt;
    }
    struct stat st {};
    // The checks use the open descriptor and not the path, so they hold for the very file that is
    // read below.
    const bool usable = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && privateToUs(st) && st.st_size <= kMaxTokenFileBytes;
    if (!usable) {
        ::close(fd);
        OrvoLog("TokenStore: %s is not used: not a small file of ours closed to others", path().c_str());
        return std::nullopt;
    }
    std::string text;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // The size is tested again while reading, because the file may have grown since fstat.
        // This branch also takes the end of the file, where n is 0 and the text is complete.
        if (n <= 0 || static_cast<int64_t>(text.size() + static_cast<size_t>(n)) > kMaxTokenFileBytes) {
            ::close(fd);
            if (n == 0) return text;
            OrvoLog("TokenStore: cannot read %s", path().c_str());
            return std::nullopt;
        }
        text.append(buf, static_cast<size_t>(n));
    }
}

// The text goes to a temporary file that is then renamed over the old one, so a reader finds
// either the old entries or the new ones, never half of them.
bool TokenFile::writeEntries(const std::string& text) const {
    std::string tmp;
    const int fd = createTempFileFor(path(), tmp);
    if (fd < 0) {
        OrvoLog("TokenStore: cannot write in %s: %s", folder_.c_str(), std::strerror(errno));
        return false;
    }
    // The mode is closed to others before any token is written, and the data is synced before the
    // rename, so that a crash cannot leave the final name on unwritten contents.
    bool ok = ::fchmod(fd, 0600) == 0 && writeAll(fd, text) == 0 && ::fsync(fd) == 0;
    // close stands first in the condition so that it runs even after an earlier failure; its own
    // failure counts too.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), path().c_str()) == 0;
    if (!ok) {
        OrvoLog("TokenStore: cannot save %s: %s", path().c_str(), std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    syncFolder(folder_);
    return true;
}

// The file is one JSON object with an entry for each service key, so tokens of several services
// can share it.
std::optional<OAuthTokens> TokenFile::load() const {
    const auto text = readEntries();
    if (!text) return std::nullopt;
    const nlohmann::json entries = nlohmann::json::parse(*text, nullptr, false);
    if (!entries.is_object()) {
        OrvoLog("TokenStore: %s is damaged and is not used", path().c_str());
        return std::nullopt;
    }
    const auto entry = entries.find(serviceKey_);
    if (entry == entries.end()) return std::nullopt;
    // The entry is turned back into text so that it passes the same checks as the tokens from the
    // Secret Service.
    auto tokens = tokensFromStoredText(entry->dump());
    if (!tokens) OrvoLog("TokenStore: the entry for %s in %s is damaged", redactedUrl(serviceKey_).c_str(), path().c_str());
    return tokens;
}

bool TokenFile::save(const OAuthTokens& tokens) const {
    if (!folderUsable(true)) return false;
    nlohmann::json entries = nlohmann::json::object();
    // The present entries are read first and written back with the new one, so saving for one
    // service keeps the others.
    if (const auto text = readEntries()) {
        nlohmann::json old = nlohmann::json::parse(*text, nullptr, false);
        if (old.is_object()) entries = std::move(old);  // a damaged file is replaced whole
    }
    // Parsed again so that the entry is a nested object; assigning the text itself would store a
    // quoted string, which load would refuse.
    entries[serviceKey_] = nlohmann::json::parse(storedTokensText(tokens));
    return writeEntries(entries.dump());
}

bool TokenFile::clear() const {
    struct stat st {};
    // A file that is not there counts as cleared.
    if (::lstat(path().c_str(), &st) != 0) return errno == ENOENT;
    if (const auto text = readEntries()) {
        nlohmann::json entries = nlohmann::json::parse(*text, nullptr, false);
        if (entries.is_object()) {
            entries.erase(serviceKey_);
            // With entries for A and B, clearing A rewrites the file with B alone; clearing B then
            // leaves nothing, and the file itself is removed below.
            if (!entries.empty()) return writeEntries(entries.dump());
        }
    }
    // The last entry, or a file of ours that is damaged or open to others and may hold a token.
    if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        OrvoLog("TokenStore: %s is not ours and is left alone", path().c_str());
        return false;
    }
    if (::unlink(path().c_str()) != 0 && errno != ENOENT) {
        OrvoLog("TokenStore: cannot remove %s: %s", path().c_str(), std::strerror(errno));
        return false;
    }
    // A removal is a change to the folder, so it is the folder that is synced.
    syncFolder(folder_);
    return true;
}

// ---- the two together

SystemTokenStore::SystemTokenStore(std::string serviceKey, bool useSecretService, std::string fileFolder)
    : secret_(serviceKey), file_(serviceKey, std::move(fileFolder)), useSecretService_(useSecretService) {}

// The file is tried whenever the Secret Service gives no usable tokens, be it unreachable, without
// an item or holding a damaged one. Tokens saved while it was unreachable are found this way.
std::optional<OAuthTokens> SystemTokenStore::load() {
    if (useSecretService_) {
        std::string text;
        if (secret_.load(text) == SecretServiceTokens::Result::kOk) {
            if (auto tokens = tokensFromStoredText(text)) return tokens;
            OrvoLog("TokenStore: the Secret Service's sign-in item is damaged and is not used");
        }
    }
    return file_.load();
}

// The file is written only when the Secret Service is switched off or its save fails, and the
// result is then the file's.
bool SystemTokenStore::save(const OAuthTokens& tokens) {
    if (useSecretService_ && secret_.save(storedTokensText(tokens)) == SecretServiceTokens::Result::kOk) {
        file_.clear();  // no copy in a plain file once the Secret Service holds the tokens
        return true;
    }
    return file_.save(tokens);
}

void SystemTokenStore::clear() {
    // Both places are cleared whichever holds the tokens, since load goes on from one to the other
    // and would find a copy left in either.
    if (useSecretService_) secret_.clear();
    file_.clear();
}

}  // namespace orvo
