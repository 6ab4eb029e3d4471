// Programs: copies between programs and their lines of the bank text.
#include "engine/core/AudioProgram.h"

#include <cstdio>
#include <cstring>

#include "engine/core/AudioBank.h"
#include "engine/core/Base64Coding.h"
#include "engine/core/NumberText.h"

namespace orvo {

namespace {

// Turns programs into tab-separated key and value lines and back, and copies them in memory. write
// puts out the program name, then for each group its name and its parameters in order, with two
// extra lines ahead of the value when a parameter holds data. read expects that same order but
// finds its targets by name, so a stored layout may differ from the one in memory. Of the two
// copies, initByCopy rebuilds the groups, while copyValues needs a matching layout and changes
// only the contents.
void appendLine(std::string& out, std::string_view key, std::string_view value) {
    out.append(key);
    out += '\t';
    out.append(value);
    out += '\n';
}

// Control characters (TAB, CR, LF among them) would break the line structure of the text.
std::string cleanName(const char* name) {
    std::string s(name);
    // Without the cast, bytes of 0x80 and above would be negative where char is signed, and the
    // UTF-8 parts of a name would turn into spaces.
    for (char& c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return s;
}

}  // namespace

AudioProgram::AudioProgram(int32_t numGroups) {
    if (numGroups > 0) allocateGroups(numGroups);
}

void AudioProgram::allocateGroups(int32_t n) {
    // Groups are allocated once: a second call aborts unless the old array was dropped first, as
    // initByCopy does.
    ORVO_ASSERT(n > 0 && !paramGroups);
    paramGroups = std::make_unique<AudioParamGroup[]>(static_cast<size_t>(n));
    numParamGroups = n;
}

AudioParamGroup* AudioProgram::findGroup(std::string_view groupName) {
    for (int32_t i = 0; i < numParamGroups; ++i)
        if (paramGroups[i].isInitialized() && groupName == paramGroups[i].getName()) return &paramGroups[i];
    return nullptr;
}

void AudioProgram::setName(std::string_view n) {
    // At most 120 bytes fit before the terminator. With 121 bytes and a two-byte character at
    // indexes 119 and 120, n[120] is a continuation byte, so len drops to 119 and the whole
    // character goes.
    size_t len = n.size() < static_cast<size_t>(kMaxProgramName) ? n.size() : kMaxProgramName;
    // Do not cut a UTF-8 sequence in two: back up over continuation bytes.
    if (len < n.size())
        while (len > 0 && (static_cast<unsigned char>(n[len]) & 0xC0) == 0x80) --len;
    std::memcpy(name, n.data(), len);
    name[len] = '\0';
}

void AudioProgram::copyDefault() {
    setName("default");
    for (int32_t g = 0; g < numParamGroups; ++g) {
        AudioParamGroup& grp = paramGroups[g];
        for (int32_t i = 0; i < grp.getNumParams(); ++i) grp.param(i).resetToDefault();
    }
}

void AudioProgram::copyValues(const AudioProgram& prg) {
    ORVO_ASSERT(numParamGroups == prg.getNumParamGroups());
    // All parameter counts are compared before the first write, so a mismatch there aborts with
    // this program unchanged.
    for (int32_t g = 0; g < numParamGroups; ++g) {
        const int32_t n = prg.group(g).getNumParams();
        ORVO_ASSERT(n == paramGroups[g].getNumParams());
    }
    std::memcpy(name, prg.name, sizeof name);
    for (int32_t g = 0; g < numParamGroups; ++g) {
        AudioParamGroup& dst = paramGroups[g];
        const AudioParamGroup& src = prg.group(g);
        for (int32_t i = 0; i < dst.getNumParams(); ++i) {
            AudioParam& p1 = dst.param(i);
            const AudioParam& p2 = src.param(i);
            p1.setValue(p2.getValue());
            if (p2.getData()) {
                // Missing data counts as length -1, so a target without a buffer fails the check
                // below instead of being written to.
                const int32_t len = p1.getData() ? p1.getDataLen() : -1;
                ORVO_ASSERT(len == p2.getDataLen());
                p1.setData(p2.getData(), len);
            }
        }
    }
}

void AudioProgram::initByCopy(const AudioProgram& src) {
    std::memcpy(name, src.name, sizeof name);
    paramGroups.reset();
    numParamGroups = 0;
    if (src.numParamGroups == 0) return;
    allocateGroups(src.numParamGroups);
    for (int32_t g = 0; g < numParamGroups; ++g) {
        const AudioParamGroup& sg = src.group(g);
        AudioParamGroup& dg = paramGroups[g];
        dg.allocate(sg.getNumParams(), sg.getName());
        for (int32_t i = 0; i < sg.getNumParams(); ++i) dg.param(i).copyDefinitionFrom(sg.param(i));
        dg.setInitializedAsCopyOf(sg);
    }
}

void AudioProgram::clearChangedFlags() {
    for (int32_t g = 0; g < numParamGroups; ++g) paramGroups[g].clearChangedFlags();
}

void AudioProgram::write(std::string& out) const {
    appendLine(out, "ProgramName", cleanName(name));
    for (int32_t g = 0; g < numParamGroups; ++g) {
        const AudioParamGroup& grp = paramGroups[g];
        appendLine(out, "ParamGroupName", grp.getName());
        for (int32_t i = 0; i < grp.getNumParams(); ++i) {
            const AudioParam& p = grp.param(i);
            // A parameter without a key is written under its index, so the third one becomes
            // Param2.
            std::string key = p.getKey()[0] ? std::string(p.getKey()) : "Param" + std::to_string(i);
            if (p.getData()) {
                auto text = compressBytesToBase64(p.getData(), static_cast<size_t>(p.getDataLen()));
                // If compression fails, both data lines are left out and the value line still
                // follows.
                if (text) {
                    appendLine(out, key, "#data#" + std::to_string(text->size()));
                    appendLine(out, key, *text);
                }
            }
            appendLine(out, key, formatGeneral(p.getValue(), 6));
        }
    }
}

int AudioProgram::read(BankTextReader& in, int32_t groupCount, const int32_t* paramCounts, const char* version,
                       AudioBankMigrationHook hook) {
    std::string key, value;
    if (!in.readKV(key, value, "ProgramName")) return -1;
    setName(value);

    for (int32_t g = 0; g < groupCount; ++g) {
        if (!in.readKV(key, value, "ParamGroupName")) return -1;
        // A null target is no failure: the group's lines are still consumed below, so the next
        // group starts at the right line.
        AudioParamGroup* target = findGroup(value);
        for (int32_t i = 0; i < paramCounts[g]; ++i) {
            if (!in.readKV(key, value)) return -1;
            std::optional<std::vector<uint8_t>> blob;
            if (value.compare(0, 6, "#data#") == 0) {
                int32_t textLen = 0;
                if (!parseInt(std::string_view(value).substr(6), textLen) || textLen < 0) return -1;
                // readKV writes its result into key, so the expected key needs storage of its own.
                const std::string blobKey = key;
                if (!in.readKV(key, value, blobKey.c_str(), static_cast<size_t>(textLen))) return -1;
                blob = uncompressBytesFromBase64(value);
                if (!blob) return -1;
                if (!in.readKV(key, value, blobKey.c_str())) return -1;
            }
            if (!target) continue;

            // A value that is not a finite number leaves the parameter as it is.
            float v = 0.0f;
            if (!parseFloat(value, v)) continue;
            // The hook runs ahead of the length check, so it can replace a blob of a different
            // size with one that fits.
            if (hook) hook(this, target, version, key.c_str(), v, blob);

            AudioParam* p = target->findParam(key.c_str(), i);
            if (!p) continue;
            // Checked before setValue, so a blob of the wrong size leaves this parameter
            // untouched.
            if (blob) {
                if (!p->getData() || static_cast<int64_t>(blob->size()) != p->getDataLen()) {
                    fputs("Incorrect data len!\n", stderr);
                    return -1;
                }
            }
            p->setValue(v);
            if (blob) p->setData(blob->data(), p->getDataLen());
        }
    }
    return 0;
}

}  // namespace orvo
