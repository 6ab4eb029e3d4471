// The application's folders from ORVO_HOME, the XDG variables and user-dirs.dirs.
#include "platform/base/Folders.h"

#include "platform/base/FileUtil.h"

#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvo {
namespace {

// Derives each folder path from environment variables on every call, keeping no state. A non-empty
// ORVO_HOME decides first, then an absolute XDG variable or TMPDIR, then a default under the home
// folder or /tmp. Values lose their trailing slashes before a suffix such as "/library" is
// appended. The path functions create nothing; makeDirs does that for whichever path a caller
// passes it.
constexpr int64_t kMaxUserDirsBytes = 1 << 20;

// The variable's value when it is set to an absolute path; the XDG rules ignore relative ones.
std::optional<std::string> absoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

// Keeps a lone "/", so the root never turns into an empty path: "/a//" gives "/a" and "///" gives
// "/".
std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string homeDir() {
    if (auto home = absoluteEnv("HOME")) return withoutTrailingSlashes(*home);
    std::vector<char> buf(16384);
    passwd pw{};
    passwd* found = nullptr;
    // pw's strings point into buf, so buf must live until pw_dir has been copied into the result.
    // A return of 0 with found still null means the user has no entry.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/') {
        return withoutTrailingSlashes(found->pw_dir);
    }
    return "/";
}

// Unlike absoluteEnv this accepts a relative path; an empty value counts as unset.
std::optional<std::string> orvoHome() {
    const char* value = std::getenv("ORVO_HOME");
    if (value == nullptr || value[0] == '\0') return std::nullopt;
    return withoutTrailingSlashes(value);
}

std::string configHome() {
    if (auto dir = absoluteEnv("XDG_CONFIG_HOME")) return withoutTrailingSlashes(*dir);
    return homeDir() + "/.config";
}

// The value of an XDG_MUSIC_DIR="..." line: "$HOME" at the start stands for the home folder,
// anything else must be an absolute path; a backslash quotes the next character.
std::optional<std::string> parseUserDirValue(std::string_view quoted, const std::string& home) {
    if (quoted.size() < 2 || quoted.front() != '"') return std::nullopt;
    std::string value;
    bool closed = false;
    for (size_t i = 1; i < quoted.size(); ++i) {
        const char c = quoted[i];
        // The quoted character is taken here, before the test for the closing quote, so \" adds a
        // quote to the value instead of ending it.
        if (c == '\\' && i + 1 < quoted.size()) {
            value += quoted[++i];
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            value += c;
        }
    }
    if (!closed) return std::nullopt;
    constexpr std::string_view kHomeVar = "$HOME";
    // The name must end right after "$HOME": "$HOME/Music" with home "/home/u" gives
    // "/home/u/Music", while "$HOMEwork" falls through and is rejected as not absolute.
    if (value.starts_with(kHomeVar) && (value.size() == kHomeVar.size() || value[kHomeVar.size()] == '/')) {
        return withoutTrailingSlashes(home + value.substr(kHomeVar.size()));
    }
    if (!value.starts_with('/')) return std::nullopt;
    return withoutTrailingSlashes(value);
}

// The music folder named in user-dirs.dirs; the last valid line wins, as in xdg-user-dirs.
std::optional<std::string> musicDirFromUserDirs(const std::string& home) {
    const auto text = readWholeFile(configHome() + "/user-dirs.dirs", kMaxUserDirsBytes);
    if (!text) return std::nullopt;
    constexpr std::string_view kKey = "XDG_MUSIC_DIR";
    std::optional<std::string> result;
    std::string_view rest = *text;
    while (!rest.empty()) {
        const size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        // A last line without a newline leaves rest empty, which ends the loop. The views point
        // into text, which therefore has to outlive them.
        rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);

        const auto skipBlanks = [&line] {
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
        };
        skipBlanks();
        if (!line.starts_with(kKey)) continue;
        line.remove_prefix(kKey.size());
        skipBlanks();
        // Also turns away longer names that merely begin with the key, such as XDG_MUSIC_DIRS.
        if (!line.starts_with('=')) continue;
        line.remove_prefix(1);
        skipBlanks();
        // An invalid value leaves the result of an earlier valid line in place.
        if (auto value = parseUserDirValue(line, home)) result = std::move(value);
    }
    return result;
}

std::string musicDir() {
    if (auto dir = absoluteEnv("XDG_MUSIC_DIR")) return withoutTrailingSlashes(*dir);
    const std::string home = homeDir();
    if (auto dir = musicDirFromUserDirs(home)) return *dir;
    return home + "/Music";
}

bool isDir(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

// privateDir and logDir append to this path, so a change here moves them as well.
std::string libraryDir() {
    if (auto root = orvoHome()) return *root + "/library";
    if (auto dir = absoluteEnv("XDG_DATA_HOME")) return withoutTrailingSlashes(*dir) + "/orvosynth";
    return homeDir() + "/.local/share/orvosynth";
}

std::string documentsDir() {
    if (auto root = orvoHome()) return *root + "/documents";
    return musicDir() + "/OrvoSynth";
}

std::string configDir() {
    if (auto root = orvoHome()) return *root + "/config";
    return configHome() + "/orvosynth";
}

std::string privateDir() { return libraryDir() + "/OrvoPrivate"; }

std::string logDir() { return libraryDir() + "/SoundLoomPrivate"; }

std::string pasteboardsDir() {
    if (auto root = orvoHome()) return *root + "/pasteboards";
    if (auto dir = absoluteEnv("XDG_DATA_HOME")) return withoutTrailingSlashes(*dir) + "/pasteboards";
    return homeDir() + "/.local/share/pasteboards";
}

std::string temporaryDir() {
    if (auto root = orvoHome()) return *root + "/tmp";
    if (auto dir = absoluteEnv("TMPDIR")) return withoutTrailingSlashes(*dir);
    return "/tmp";
}

bool makeDirs(const std::string& path) {
    if (path.empty()) return false;
    // Create each prefix ending before a '/', then the whole path.
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
        const std::string prefix = path.substr(0, slash);
        // For "//x" the second slash yields the prefix "/", and for "a//b" it yields "a/"; neither
        // names a new folder.
        if (prefix.back() == '/') continue;  // a doubled slash
        // mkdir also fails when the folder exists, perhaps made by another process a moment ago,
        // so only a prefix that is still no folder ends the walk. stat follows links, so a link to
        // a folder passes.
        if (::mkdir(prefix.c_str(), 0755) != 0 && !isDir(prefix)) return false;
    }
    return ::mkdir(path.c_str(), 0755) == 0 || isDir(path);
}

}  // namespace orvo
