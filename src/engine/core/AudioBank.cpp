// Banks: the bank text's header, loading and saving, program codings and bank stepping.
#include "engine/core/AudioBank.h"

#include <cstdio>
#include <cstring>

#include "engine/core/NumberText.h"
#include "platform/base/FileUtil.h"

namespace orvo {

// Turns a bank of programs into tabbed text lines and back, and steps through bank numbers within
// one kind. Saving collects the header and each program in one string before any file is written.
// Loading goes the other way: BankTextReader hands out lines in order, readHeader takes the counts
// and version, and the programs then read on from the same position. That shared position makes
// the order fixed, so a program can't be read before the header or skipped without reading it.
const int OrvoBankUserFlag[kNumBanks] = {0, 1, 1, 1, 0, 0, 0, 0, 0};
const char* const OrvoBankNames[kNumBanks] = {
    "Showcase", "User 1", "User 2", "User 3", "Basses", "Leads", "Pads & Strings", "Keys & Bells", "Arps & FX",
};

namespace {

// From bank -1 (none yet) the steps start before bank 0, so the first bank of the kind comes.
int stepBank(int bank, int step, bool wantUser) {
    if (bank < -1 || bank >= kNumBanks) return -1;
    int c = bank;
    for (;;) {
        c = (c + step) % kNumBanks;
        if (c == bank) return -1;
        if ((OrvoBankUserFlag[c] != 0) == wantUser) return c;
    }
}

void appendLine(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    out += '\t';
    out.append(value);
    out += '\n';
}

}  // namespace

int OrvoNextUserBank(int bank) { return stepBank(bank, 1, true); }
int OrvoPrevUserBank(int bank) { return stepBank(bank, kNumBanks - 1, true); }
int OrvoNextFactoryBank(int bank) { return stepBank(bank, 1, false); }
int OrvoPrevFactoryBank(int bank) { return stepBank(bank, kNumBanks - 1, false); }

bool BankTextReader::readKV(std::string& key, std::string& value, const char* expectedKey, size_t maxValue) {
    key.clear();
    value.clear();
    for (;;) {
        if (pos >= text.size()) return false;  // the stream ended before the key's TAB
        const char c = text[pos++];
        if (c == '\t') break;
        // Checked before the append, so a key of exactly 126 characters passes and the next one
        // fails.
        if (key.size() == kMaxBankField) {
            fputs("AudioBank::readKV too long key!\n", stderr);
            return false;
        }
        key += c;
    }
    // Unlike the key, a value may end with the text, so the last line needs no LF.
    while (pos < text.size()) {
        const char c = text[pos++];
        if (c == '\n') break;
        if (value.size() == maxValue) {
            fputs("AudioBank::readKV too long val!\n", stderr);
            return false;
        }
        value += c;
    }
    // Files that passed through other systems may end their lines with CR LF.
    if (!value.empty() && value.back() == '\r') value.pop_back();
    // On a mismatch the line is already consumed and key and value are filled; the reader does not
    // step back.
    return expectedKey == nullptr || key == expectedKey;
}

AudioBank::AudioBank(int32_t n, int32_t numGroups)
    : numPrograms(n), programs(std::make_unique<AudioProgram[]>(static_cast<size_t>(n))) {
    ORVO_ASSERT(n > 0);
    for (int32_t i = 0; i < n; ++i) programs[i].allocateGroups(numGroups);
}

AudioBank::AudioBank(int32_t n, const AudioProgram& layout)
    : numPrograms(n), programs(std::make_unique<AudioProgram[]>(static_cast<size_t>(n))) {
    ORVO_ASSERT(n > 0);
    for (int32_t i = 0; i < n; ++i) programs[i].initByCopy(layout);
}

// The counts come from program 0 alone, so every program written after this header must have the
// same groups and parameter counts.
void AudioBank::writeHeader(std::string& out) const {
    const AudioProgram& p0 = programs[0];
    appendLine(out, kBankMagic, kBankVersion);
    appendLine(out, "NumPrograms", std::to_string(numPrograms));
    appendLine(out, "NumParamGroups", std::to_string(p0.getNumParamGroups()));
    for (int32_t g = 0; g < p0.getNumParamGroups(); ++g)
        appendLine(out, "ParamCount", std::to_string(p0.group(g).getNumParams()));
}

bool AudioBank::readHeader(BankTextReader& in, BankHeader& h) {
    std::string key, value;
    if (!in.readKV(key, value, kBankMagic)) return false;
    h.version = value;
    int32_t groups = 0;
    if (!in.readKV(key, value, "NumPrograms") || !parseInt(value, h.programCount) || h.programCount < 0)
        return false;
    // The group count is bounded before it sizes paramCounts, so a damaged header can't ask for a
    // huge allocation.
    if (!in.readKV(key, value, "NumParamGroups") || !parseInt(value, groups) || groups < 0 ||
        groups > kMaxBankParamGroups)
        return false;
    h.paramCounts.assign(static_cast<size_t>(groups), 0);
    for (int32_t g = 0; g < groups; ++g) {
        int32_t n = 0;
        if (!in.readKV(key, value, "ParamCount") || !parseInt(value, n) || n < 0 || n > kMaxBankGroupParams)
            return false;
        h.paramCounts[static_cast<size_t>(g)] = n;
    }
    return true;
}

bool AudioBank::save(const std::string& path) const {
    std::string text;
    text.reserve(static_cast<size_t>(numPrograms) * 4096);
    writeHeader(text);
    for (int32_t i = 0; i < numPrograms; ++i) programs[i].write(text);
    return writeFileAtomically(path, text);
}

int32_t AudioBank::load(const std::string& path, int32_t start) {
    auto text = readWholeFile(path, kMaxBankFileBytes);
    if (!text) return 0;
    return loadText(*text, start);
}

int32_t AudioBank::loadText(std::string_view text, int32_t start) {
    BankTextReader in(text);
    BankHeader h;
    if (!readHeader(in, h)) return 0;
    // A file may hold more programs than the bank; the surplus is left unread.
    const int32_t n = h.programCount < numPrograms ? h.programCount : numPrograms;
    if (start < 0) start = 0;
    if (start >= numPrograms) return 0;
    for (int32_t i = 0; i < n; ++i) {
        // Programs before start are still read, because the text can only be passed by reading it.
        // With start 5 and 8 programs, programs 0 to 5 all go to slot 5, each over the last, then
        // 6 and 7 to their own slots. A file of one program thus lands in slot start.
        AudioProgram& prg = programs[i > start ? i : start];
        if (prg.read(in, static_cast<int32_t>(h.paramCounts.size()), h.paramCounts.data(), h.version.c_str(),
                     hook) != 0)
            return i;
    }
    return n;
}

std::string AudioBank::programCoding(const AudioProgram& prg) const {
    std::string text;
    writeHeader(text);
    prg.write(text);
    return text;
}

// The header's program count is not looked at: the first program is read and text after it is
// ignored.
int AudioBank::readProgramCoding(std::string_view coding, AudioProgram& prg) const {
    BankTextReader in(coding);
    BankHeader h;
    if (!readHeader(in, h)) return -1;
    return prg.read(in, static_cast<int32_t>(h.paramCounts.size()), h.paramCounts.data(), h.version.c_str(), hook);
}

}  // namespace orvo
