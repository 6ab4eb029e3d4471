// A program: a named list of parameter groups, with its copies and its lines of the bank text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/AudioParam.h"

namespace orvo {

class AudioProgram;
class BankTextReader;

// Called for every parameter line of a group the program has, before the key is looked up;
// it may change the value and the blob (none when the line has no blob).
using AudioBankMigrationHook = void (*)(AudioProgram* program, AudioParamGroup* group, const char* version,
                                        const char* key, float& value,
                                        std::optional<std::vector<uint8_t>>& blob);

constexpr int32_t kMaxProgramName = 120;

class AudioProgram {
public:
    explicit AudioProgram(int32_t numGroups = 0);
    AudioProgram(const AudioProgram&) = delete;
    AudioProgram& operator=(const AudioProgram&) = delete;

    // Gives a program built empty its groups (each still to be defined by its definer).
    void allocateGroups(int32_t numGroups);

    int32_t getNumParamGroups() const { return numParamGroups; }
    AudioParamGroup& group(int32_t idx) {
        ORVO_ASSERT(idx >= 0 && idx < numParamGroups);
        return paramGroups[idx];
    }
    const AudioParamGroup& group(int32_t idx) const {
        ORVO_ASSERT(idx >= 0 && idx < numParamGroups);
        return paramGroups[idx];
    }
    // The group with this file name, or null.
    AudioParamGroup* findGroup(std::string_view groupName);

    const char* getName() const { return name; }
    // Takes at most kMaxProgramName bytes, cut at a character boundary of UTF-8.
    void setName(std::string_view newName);

    // Every parameter to its default, blobs zeroed, name "default".
    void copyDefault();
    // Copies name, values and blobs from a program of the same layout.
    void copyValues(const AudioProgram& src);
    // Makes this program a copy of the source's layout and values.
    void initByCopy(const AudioProgram& src);

    void clearChangedFlags();

    // Appends the program's lines of the bank text.
    void write(std::string& out) const;
    // Reads one program's lines; 0, or -1 at the first failure (values read so far stay).
    int read(BankTextReader& in, int32_t groupCount, const int32_t* paramCounts, const char* version,
             AudioBankMigrationHook hook);

private:
    int32_t numParamGroups = 0;
    std::unique_ptr<AudioParamGroup[]> paramGroups;
    char name[kMaxProgramName + 1] = "default";
};

}  // namespace orvo
