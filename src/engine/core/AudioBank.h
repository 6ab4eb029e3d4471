// A bank: the programs of an instrument, read and written as one text file.
//
// The text is lines of key, TAB, value, LF: the header ("OrvoSynth" with the format version,
// "NumPrograms", "NumParamGroups", one "ParamCount" per group), then per program its
// "ProgramName", per group its "ParamGroupName" and per parameter its key and value.
// A program coding is the same text holding exactly one program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/AudioProgram.h"

namespace orvo {

constexpr const char* kBankMagic = "OrvoSynth";
constexpr const char* kBankVersion = "3.4";
constexpr int32_t kMaxBankField = 126;         // longest key or value the reader takes
constexpr int32_t kMaxBankParamGroups = 16;    // limits of a header, checked before allocating
constexpr int32_t kMaxBankGroupParams = 1024;
constexpr int64_t kMaxBankFileBytes = 64 << 20;

// The bank of the synthesizer: nine banks of 32; banks 1 to 3 are the user's.
constexpr int32_t kProgramsPerBank = 32;
constexpr int32_t kNumBanks = 9;
extern const int OrvoBankUserFlag[kNumBanks];
extern const char* const OrvoBankNames[kNumBanks];
int OrvoNextUserBank(int bank);
int OrvoPrevUserBank(int bank);
int OrvoNextFactoryBank(int bank);
int OrvoPrevFactoryBank(int bank);

// Reads key/value lines from text held in memory.
class BankTextReader {
public:
    explicit BankTextReader(std::string_view text) : text(text) {}
    // Reads one line into key and value; fails on a key without its TAB, on a key or value
    // longer than maxValue / kMaxBankField characters, or when expectedKey is given and differs.
    bool readKV(std::string& key, std::string& value, const char* expectedKey = nullptr,
                size_t maxValue = kMaxBankField);
    bool atEnd() const { return pos >= text.size(); }

private:
    std::string_view text;
    size_t pos = 0;
};

struct BankHeader {
    int32_t programCount = 0;
    std::vector<int32_t> paramCounts;  // one per group
    std::string version;
};

class AudioBank {
public:
    AudioBank(int32_t numPrograms, int32_t numGroups);
    // numPrograms programs, each a copy of layout's name and groups (their definitions and defaults).
    AudioBank(int32_t numPrograms, const AudioProgram& layout);

    int32_t getNumPrograms() const { return numPrograms; }
    AudioProgram& program(int32_t idx) {
        ORVO_ASSERT(idx >= 0 && idx < numPrograms);
        return programs[idx];
    }
    void setMigrationHook(AudioBankMigrationHook h) { hook = h; }
    AudioBankMigrationHook getMigrationHook() const { return hook; }

    // The header lines; counts are those of program 0.
    void writeHeader(std::string& out) const;
    static bool readHeader(BankTextReader& in, BankHeader& header);

    // Writes the whole bank to path through a temporary file renamed over the old one;
    // false (old file intact) when it cannot be written.
    bool save(const std::string& path) const;
    // Reads the file's programs into slots max(i, start); returns how many were read in full
    // (0 when the header cannot be read).
    int32_t load(const std::string& path, int32_t start);
    int32_t loadText(std::string_view text, int32_t start);

    // The program coding of one program: this bank's header, then that program.
    std::string programCoding(const AudioProgram& prg) const;
    // Reads a program coding into prg; 0, or -1 (values read so far stay).
    int readProgramCoding(std::string_view coding, AudioProgram& prg) const;

private:
    int32_t numPrograms;
    std::unique_ptr<AudioProgram[]> programs;
    AudioBankMigrationHook hook = nullptr;
};

}  // namespace orvo
