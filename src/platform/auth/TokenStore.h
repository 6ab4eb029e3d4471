// Where the sharing service's tokens are kept between runs: the desktop's Secret Service
// (libsecret), or, where none runs, a private file.
//
// How it works: the tokens of one service (keyed by its API base URL) are one secret item of our
// own schema. When the Secret Service cannot be reached (no session bus, no daemon, a locked
// keyring that cannot be unlocked) they go to a JSON file of mode 0600 in a folder of mode 0700
// under the private folder, replaced atomically. A file or folder that others may read, or that
// is not ours, is never read (that is logged) and is replaced on the next save. Clearing removes
// both forms, so a reset signs out for good whichever held the tokens.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/auth/OAuthTokens.h"

namespace orvo {

class TokenStore {
public:
    virtual ~TokenStore() = default;
    // The tokens kept for the service; none when there are none or they cannot be read.
    virtual std::optional<OAuthTokens> load() = 0;
    // Keeps tokens, replacing what was kept; false when nothing could keep them.
    virtual bool save(const OAuthTokens& tokens) = 0;
    // Forgets the service's tokens everywhere they may be kept.
    virtual void clear() = 0;
};

// The Secret Service's item for one service key. Calls block on the session bus.
class SecretServiceTokens {
public:
    enum class Result { kOk, kNotFound, kUnavailable };

    // The schema's name and its one attribute, which holds the service key.
    static constexpr const char* kSchemaName = "org.orvosynth.SharingTokens";
    static constexpr const char* kServiceAttribute = "service";

    explicit SecretServiceTokens(std::string serviceKey) : serviceKey_(std::move(serviceKey)) {}

    // kUnavailable when the Secret Service cannot be asked or refuses (logged, without values).
    Result load(std::string& text) const;
    Result save(const std::string& text) const;
    Result clear() const;

private:
    std::string serviceKey_;
};

// The fallback file: an object of service keys, each holding the stored form of its tokens.
class TokenFile {
public:
    static constexpr const char* kFolderName = "SharingTokens";
    static constexpr const char* kFileName = "tokens.json";

    // folder: where the file lives; by default privateDir()/SharingTokens.
    explicit TokenFile(std::string serviceKey, std::string folder = defaultFolder());

    static std::string defaultFolder();
    std::string path() const { return folder_ + "/" + kFileName; }

    std::optional<OAuthTokens> load() const;
    bool save(const OAuthTokens& tokens) const;
    // Removes the service's entry (the file when it was the last); false when that failed.
    bool clear() const;

private:
    // The folder made (mode 0700) or checked: ours, a folder, closed to others. Logs why not.
    bool folderUsable(bool create) const;
    // The file's entries; none when it is missing, unusable or damaged (logged).
    std::optional<std::string> readEntries() const;
    bool writeEntries(const std::string& text) const;

    std::string serviceKey_;
    std::string folder_;
};

// The store of the application: the Secret Service first, the file where it cannot be had.
class SystemTokenStore final : public TokenStore {
public:
    // useSecretService false: the file only (for tests without a session bus, and where the user
    // has chosen so).
    explicit SystemTokenStore(std::string serviceKey, bool useSecretService = true,
                              std::string fileFolder = TokenFile::defaultFolder());

    std::optional<OAuthTokens> load() override;
    bool save(const OAuthTokens& tokens) override;
    void clear() override;

private:
    SecretServiceTokens secret_;
    TokenFile file_;
    bool useSecretService_;
};

}  // namespace orvo
