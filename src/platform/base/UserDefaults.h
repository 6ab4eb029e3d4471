// The user's settings: a registration domain of defaults under a persistent domain saved as an
// XML property list.
//
// How it works: a read looks in the persistent domain (values set by the program or loaded from
// the file), then in the registration domain (values the program registers at start, often as
// text such as "440" or "YES"), and coerces what it finds to the type asked for (PlistValue's
// rules). save() writes the persistent domain to its file through a temporary file and a rename.
// A file that cannot be read or parsed is renamed aside (".damaged" added) and the settings
// start from the registered values alone. All members are safe to call from any thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/PropertyList.h"

namespace orvo {

inline constexpr const char* kUserDefaultsFileName = "UserDefaults.plist";
inline constexpr int64_t kUserDefaultsMaxFileBytes = 16 * 1024 * 1024;  // a settings file is far smaller
inline constexpr int64_t kUserDefaultsMaxArrayIndex = 4095;  // padding beyond this is refused: no slot list is that long

class UserDefaults {
public:
    // Settings stored in path; loads the file when it exists.
    explicit UserDefaults(std::string path);

    // The settings file under the settings folder: configDir()/UserDefaults.plist.
    static std::string defaultPath();

    // The application's settings, when set (the application sets them at start).
    static UserDefaults* shared() noexcept;
    static void setShared(UserDefaults* defaults) noexcept;

    // Adds the values to the registration domain (replacing the same keys). Never saved.
    void registerDefaults(const PlistValue::Dictionary& values);

    // Typed reads: the value under key coerced; 0, NO, empty or none when the key has no value.
    std::optional<PlistValue> get(const std::string& key) const;
    int32_t getInt(const std::string& key) const;
    bool getBool(const std::string& key) const;
    float getFloat(const std::string& key) const;
    double getDouble(const std::string& key) const;
    // Text of a string or number; none for a missing key or an array/dictionary.
    std::optional<std::string> getString(const std::string& key) const;
    // An array value; a single non-array value reads as none.
    std::optional<PlistValue::Array> getArray(const std::string& key) const;
    std::optional<PlistValue::Dictionary> getDictionary(const std::string& key) const;
    // The array under key with each element coerced (none when the key holds no array).
    std::optional<std::vector<int32_t>> getIntArray(const std::string& key) const;
    std::optional<std::vector<float>> getFloatArray(const std::string& key) const;
    std::optional<std::vector<std::string>> getStringArray(const std::string& key) const;

    // Element index of the array under key, coerced; fallback when the key holds no array or
    // the index lies outside it (a stored array may be shorter than the slots it serves).
    int32_t getIntArrayElement(const std::string& key, int64_t index, int32_t fallback = 0) const;

    // Writes into the persistent domain (saved by the next save()).
    void set(const std::string& key, PlistValue value);
    void setInt(const std::string& key, int32_t value) { set(key, PlistValue(value)); }
    void setBool(const std::string& key, bool value) { set(key, PlistValue(value)); }
    void setFloat(const std::string& key, float value) { set(key, PlistValue(value)); }
    void setDouble(const std::string& key, double value) { set(key, PlistValue(value)); }
    void setString(const std::string& key, std::string value) { set(key, PlistValue(std::move(value))); }
    void setArray(const std::string& key, PlistValue::Array value) { set(key, PlistValue(std::move(value))); }
    void setDictionary(const std::string& key, PlistValue::Dictionary value) { set(key, PlistValue(std::move(value))); }
    void setIntArray(const std::string& key, const std::vector<int32_t>& values);
    // Stores value at index of the array under key (starting from the registered array when
    // none is stored), padding a shorter array with zeros; a negative index changes nothing.
    void setIntArrayElement(const std::string& key, int64_t index, int32_t value);
    // Removes key from the persistent domain (the registered value shows again).
    void remove(const std::string& key);

    // Writes the persistent domain when it changed since the last load or save (creating the
    // folder); true when the file holds the settings afterwards. A failure leaves the old file.
    bool save();
    // Reads the file again, replacing the persistent domain; unsaved changes are lost. True
    // when the file was read or does not exist; false when it was damaged (then set aside).
    bool reload();

    const std::string& path() const noexcept { return path_; }
    // The reason the last load failed, empty when it did not.
    std::string loadError() const;
    // Where the damaged file was put aside, empty when none was.
    std::string damagedPath() const;

private:
    std::optional<PlistValue> lookup(const std::string& key) const;  // caller holds mutex_
    bool loadLocked();

    std::string path_;
    mutable std::mutex mutex_;
    PlistValue::Dictionary registered_;
    PlistValue::Dictionary persistent_;
    bool dirty_ = false;
    uint64_t generation_ = 0;  // counts changes, so a save knows whether it wrote the latest
    std::mutex saveMutex_;     // one save at a time; the file is written outside mutex_
    std::string loadError_;
    std::string damagedPath_;
};

}  // namespace orvo
