// The user's settings: lookups through two domains, the settings file and its safe replacement.
#include "platform/base/UserDefaults.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sys/stat.h>

#include "platform/base/FileUtil.h"
#include "platform/base/Folders.h"

namespace orvo {

namespace {

// Keeps settings in two maps, persistent_ over registered_, and serves typed reads by copying a
// value out under mutex_ and coercing the copy once the lock is released. Writes change
// persistent_, set dirty_ and raise generation_ in one locked step. save() takes a snapshot,
// writes it without holding mutex_, then uses generation_ to tell whether the snapshot is still
// current. Loading refills persistent_ and leaves registered_ alone, so registered values show
// wherever the file has no key.
std::atomic<UserDefaults*> gSharedDefaults{nullptr};

// "/a/b.plist" gives "/a", "/b.plist" gives "/", and a bare "b.plist" gives ".", so the result is
// never empty.
std::string parentFolder(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Each element yields exactly one result, so indexes match the stored array.
template <typename T, typename Convert>
std::optional<std::vector<T>> convertArray(const std::optional<PlistValue>& value, Convert convert) {
    if (!value || !value->isArray()) return std::nullopt;
    std::vector<T> out;
    out.reserve(value->array().size());
    for (const PlistValue& element : value->array()) out.push_back(convert(element));
    return out;
}

}  // namespace

UserDefaults::UserDefaults(std::string path) : path_(std::move(path)) {
    std::lock_guard<std::mutex> lock(mutex_);
    loadLocked();
}

std::string UserDefaults::defaultPath() { return configDir() + "/" + kUserDefaultsFileName; }

UserDefaults* UserDefaults::shared() noexcept { return gSharedDefaults.load(std::memory_order_acquire); }

// The release store pairs with the acquire load in shared(), so a thread that sees the pointer
// also sees the object fully built. Ownership stays with the caller, who must keep the object
// alive while others may use it.
void UserDefaults::setShared(UserDefaults* defaults) noexcept {
    gSharedDefaults.store(defaults, std::memory_order_release);
}

// The caller holds mutex_. The persistent domain is emptied before the file is looked at, so after
// a failed load reads fall back to registered values.
bool UserDefaults::loadLocked() {
    loadError_.clear();
    persistent_.clear();
    dirty_ = false;
    ++generation_;

    struct stat st {};
    // Only a missing file counts as an empty start; another stat failure goes on to the read
    // below.
    if (::stat(path_.c_str(), &st) != 0 && errno == ENOENT) return true;  // no settings saved yet

    // Everything is checked before anything is taken: a bad file changes no setting.
    const std::optional<std::string> data = readWholeFile(path_, kUserDefaultsMaxFileBytes);
    if (!data) {
        loadError_ = "cannot read " + path_;
    } else {
        PlistParseResult parsed = readPlistXml(*data);
        if (!parsed.value) {
            loadError_ = parsed.error;
        } else if (!parsed.value->isDictionary()) {
            loadError_ = "the settings are not a dictionary";
        } else {
            persistent_ = parsed.value->dictionary();
            return true;
        }
    }
    // Keep the damaged file for inspection; the next save then writes a fresh one.
    const std::string aside = path_ + ".damaged";
    // rename replaces an earlier ".damaged" file, so just the latest one is kept.
    if (std::rename(path_.c_str(), aside.c_str()) == 0) damagedPath_ = aside;
    return false;
}

bool UserDefaults::reload() {
    std::lock_guard<std::mutex> lock(mutex_);
    return loadLocked();
}

std::string UserDefaults::loadError() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return loadError_;
}

std::string UserDefaults::damagedPath() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return damagedPath_;
}

void UserDefaults::registerDefaults(const PlistValue::Dictionary& values) {
    std::lock_guard<std::mutex> lock(mutex_);
    // dirty_ and generation_ stay as they are, because save() never writes this domain.
    for (const auto& [key, value] : values) registered_[key] = value;
}

// Returns a copy, so the result stays valid after the caller releases mutex_.
std::optional<PlistValue> UserDefaults::lookup(const std::string& key) const {
    if (auto it = persistent_.find(key); it != persistent_.end()) return it->second;
    if (auto it = registered_.find(key); it != registered_.end()) return it->second;
    return std::nullopt;
}

std::optional<PlistValue> UserDefaults::get(const std::string& key) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lookup(key);
}

int32_t UserDefaults::getInt(const std::string& key) const {
    const std::optional<PlistValue> v = get(key);
    return v ? v->toInt() : 0;
}

bool UserDefaults::getBool(const std::string& key) const {
    const std::optional<PlistValue> v = get(key);
    return v && v->toBool();
}

float UserDefaults::getFloat(const std::string& key) const {
    const std::optional<PlistValue> v = get(key);
    return v ? v->toFloat() : 0.0f;
}

double UserDefaults::getDouble(const std::string& key) const {
    const std::optional<PlistValue> v = get(key);
    return v ? v->toDouble() : 0.0;
}

std::optional<std::string> UserDefaults::getString(const std::string& key) const {
    const std::optional<PlistValue> v = get(key);
    return v ? v->toText() : std::nullopt;
}

std::optional<PlistValue::Array> UserDefaults::getArray(const std::string& key) const {
    const std::optional<PlistValue> v = get(key);
    if (!v || !v->isArray()) return std::nullopt;
    return v->array();
}

std::optional<PlistValue::Dictionary> UserDefaults::getDictionary(const std::string& key) const {
    const std::optional<PlistValue> v = get(key);
    if (!v || !v->isDictionary()) return std::nullopt;
    return v->dictionary();
}

std::optional<std::vector<int32_t>> UserDefaults::getIntArray(const std::string& key) const {
    return convertArray<int32_t>(get(key), [](const PlistValue& e) { return e.toInt(); });
}

std::optional<std::vector<float>> UserDefaults::getFloatArray(const std::string& key) const {
    return convertArray<float>(get(key), [](const PlistValue& e) { return e.toFloat(); });
}

std::optional<std::vector<std::string>> UserDefaults::getStringArray(const std::string& key) const {
    // An element without a text form becomes an empty string instead of being dropped, which keeps
    // later elements at their index.
    return convertArray<std::string>(get(key), [](const PlistValue& e) { return e.toText().value_or(std::string()); });
}

void UserDefaults::set(const std::string& key, PlistValue value) {
    std::lock_guard<std::mutex> lock(mutex_);
    persistent_[key] = std::move(value);
    dirty_ = true;
    ++generation_;
}

void UserDefaults::setIntArray(const std::string& key, const std::vector<int32_t>& values) {
    PlistValue::Array array(values.begin(), values.end());
    set(key, PlistValue(std::move(array)));
}

int32_t UserDefaults::getIntArrayElement(const std::string& key, int64_t index, int32_t fallback) const {
    const std::optional<PlistValue> v = get(key);
    // Negative indexes are ruled out before the cast to size_t below, which would turn them into
    // huge ones.
    if (!v || !v->isArray() || index < 0 || index >= static_cast<int64_t>(v->array().size())) return fallback;
    return v->array()[static_cast<size_t>(index)].toInt();
}

void UserDefaults::setIntArrayElement(const std::string& key, int64_t index, int32_t value) {
    // The upper bound limits the padding: an array grown here has at most 4096 elements.
    if (index < 0 || index > kUserDefaultsMaxArrayIndex) return;
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied, changed and stored back whole, under one lock: a reader sees the old or the new array.
    const std::optional<PlistValue> old = lookup(key);
    // lookup() is used because get() would lock mutex_ a second time, and std::mutex is not
    // recursive. A value that is no array is replaced by a new one.
    PlistValue::Array array = old && old->isArray() ? old->array() : PlistValue::Array{};
    // With [5, 7] registered and nothing stored, writing 9 at index 4 stores [5, 7, 0, 0, 9]; the
    // registered array itself stays [5, 7].
    if (array.size() <= static_cast<size_t>(index)) array.resize(static_cast<size_t>(index) + 1, PlistValue(0));
    array[static_cast<size_t>(index)] = PlistValue(value);
    persistent_[key] = PlistValue(std::move(array));
    dirty_ = true;
    ++generation_;
}

void UserDefaults::remove(const std::string& key) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Removing a key that is not stored leaves dirty_ alone, so it causes no file write.
    if (persistent_.erase(key) == 0) return;
    dirty_ = true;
    ++generation_;
}

// saveMutex_ is taken before mutex_ and held throughout, so an older snapshot cannot overwrite a
// newer one from another save(). When writing fails, dirty_ stays set and a later call tries
// again.
bool UserDefaults::save() {
    std::lock_guard<std::mutex> saving(saveMutex_);
    std::string xml;
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!dirty_) return true;
        xml = writePlistXml(PlistValue(persistent_));
        // Read under the same lock as the snapshot, so the number belongs to exactly this content.
        generation = generation_;
    }
    // The file is written outside the lock: readers on other threads do not wait for the disk.
    if (!makeDirs(parentFolder(path_)) || !writeFileAtomically(path_, xml)) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    // If the snapshot was taken at generation 7 and a set() during the write made it 8, dirty_
    // stays true and the next save() writes that change.
    if (generation_ == generation) dirty_ = false;
    return true;
}

}  // namespace orvo
