// Factory bank recipes: reading, checking and applying them, and the user banks' Init programs.
#include "factory-bank/FactoryRecipe.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "engine/dsp/VCO.h"
#include "engine/synth/ProgramLayout.h"
#include "platform/base/FileUtil.h"

using namespace orvo;

namespace orvo {

namespace {

constexpr int64_t kMaxRecipeBytes = 1 << 20;  // a recipe of 32 programs is a few kilobytes
// A discrete value is accepted when it lies this close (in steps) to a step of its grid s/(n-1);
// it is stored as that exact step so the bank never holds a value between two steps.
constexpr double kStepTolerance = 1e-3;

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && (isSpace(s.front()) || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (isSpace(s.back()) || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Drops a trailing "# comment" (a "#" at the line's start or after white space).
std::string_view stripComment(std::string_view s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '#' && (i == 0 || isSpace(s[i - 1]))) return trim(s.substr(0, i));
    return trim(s);
}

// Characters of valid UTF-8 text, or -1 when the text is not valid UTF-8 or holds a control character.
int32_t utf8Chars(std::string_view s) {
    int32_t chars = 0;
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t len = 1;
        if (c < 0x20 || c == 0x7f) return -1;
        if (c >= 0x80) {
            if ((c & 0xE0) == 0xC0) len = 2;
            else if ((c & 0xF0) == 0xE0) len = 3;
            else if ((c & 0xF8) == 0xF0) len = 4;
            else return -1;
            if (i + len > s.size()) return -1;
            for (size_t k = 1; k < len; ++k)
                if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return -1;
        }
        i += len;
        ++chars;
    }
    return chars;
}

struct KeyRef {
    int32_t group = -1;
    int32_t param = -1;
    int32_t matches = 0;  // groups holding the key
};

// Finds "Key" in every group, or "Group.Key" in the named group.
KeyRef findKey(const AudioProgram& layout, std::string_view key) {
    KeyRef ref;
    std::string_view groupName;
    const size_t dot = key.find('.');
    if (dot != std::string_view::npos) {
        groupName = key.substr(0, dot);
        key = key.substr(dot + 1);
    }
    if (key.empty()) return ref;
    for (int32_t g = 0; g < layout.getNumParamGroups(); ++g) {
        const AudioParamGroup& grp = layout.group(g);
        if (!groupName.empty() && groupName != grp.getName()) continue;
        for (int32_t i = 0; i < grp.getNumParams(); ++i) {
            if (key != grp.param(i).getKey()) continue;
            if (ref.matches == 0) {
                ref.group = g;
                ref.param = i;
            }
            ++ref.matches;
            break;
        }
    }
    return ref;
}

bool parseValue(std::string_view text, float& out) {
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end != s.c_str() + s.size()) return false;
    // Outside float's range the value counts as infinite (a plain cast would be undefined).
    out = std::isfinite(v) && std::fabs(v) <= 3.4e38 ? static_cast<float>(v) : HUGE_VALF;
    return true;
}

}  // namespace

std::string RecipeError::text() const {
    if (line > 0) return file + ":" + std::to_string(line) + ": " + message;
    return file + ": " + message;
}

std::string recipeFileName(int32_t bankIdx) { return "bank-" + std::to_string(bankIdx) + ".txt"; }

bool readRecipe(std::string_view text, const std::string& file, const AudioProgram& layout, Recipe& out,
                RecipeError& err) {
    out = Recipe{};
    out.file = file;
    err = RecipeError{file, 0, ""};
    auto fail = [&](int32_t line, std::string message) {
        err.line = line;
        err.message = std::move(message);
        return false;
    };
    std::set<std::string, std::less<>> names;
    std::set<std::pair<int32_t, int32_t>> keysOfProgram;
    bool inNote = true;  // still in the opening comment block
    int32_t lineNo = 0;
    // Editors on some systems open a UTF-8 file with a byte-order mark; it is not text.
    size_t pos = text.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) eol = text.size();
        const std::string_view raw = text.substr(pos, eol - pos);
        pos = eol + 1;
        ++lineNo;
        const std::string_view line = trim(raw);
        if (line.empty()) {
            if (inNote && !out.note.empty()) inNote = false;
            continue;
        }
        if (line.front() == '#') {
            if (inNote) {
                std::string_view body = line.substr(1);
                if (!body.empty() && body.front() == ' ') body.remove_prefix(1);
                out.note.append(body);
                out.note += '\n';
            }
            continue;
        }
        inNote = false;
        if (line.front() == '[') {
            const size_t close = line.find(']');
            if (close == std::string_view::npos) return fail(lineNo, "program name without its closing ']'");
            if (!stripComment(line.substr(close + 1)).empty())
                return fail(lineNo, "text after the program name's ']'");
            const std::string_view name = trim(line.substr(1, close - 1));
            const int32_t chars = utf8Chars(name);
            if (name.empty()) return fail(lineNo, "empty program name");
            if (chars < 0) return fail(lineNo, "program name is not plain UTF-8 text");
            if (chars > kMaxRecipeNameChars)
                return fail(lineNo, "program name \"" + std::string(name) + "\" is longer than " +
                                        std::to_string(kMaxRecipeNameChars) + " characters");
            if (names.count(name) != 0) return fail(lineNo, "duplicate program name \"" + std::string(name) + "\"");
            names.emplace(name);
            out.programs.push_back(RecipeProgram{std::string(name), lineNo, {}});
            keysOfProgram.clear();
            continue;
        }
        if (out.programs.empty()) return fail(lineNo, "parameter line before the first \"[Program Name]\"");
        const std::string_view body = stripComment(line);
        size_t sep = 0;
        while (sep < body.size() && !isSpace(body[sep])) ++sep;
        const std::string_view key = body.substr(0, sep);
        const std::string_view valueText = trim(body.substr(sep));
        if (valueText.empty()) return fail(lineNo, "\"" + std::string(key) + "\" has no value");
        for (char c : valueText)
            if (isSpace(c)) return fail(lineNo, "more than one value after \"" + std::string(key) + "\"");
        const KeyRef ref = findKey(layout, key);
        if (ref.matches == 0) return fail(lineNo, "unknown key \"" + std::string(key) + "\"");
        if (ref.matches > 1)
            return fail(lineNo, "key \"" + std::string(key) + "\" exists in more than one group; write <GroupName>." +
                                    std::string(key));
        float value = 0.0f;
        if (!parseValue(valueText, value)) return fail(lineNo, "value \"" + std::string(valueText) + "\" is not a number");
        if (!std::isfinite(value)) return fail(lineNo, "value of \"" + std::string(key) + "\" is not finite");
        if (value < 0.0f || value > 1.0f)
            return fail(lineNo, "value " + std::string(valueText) + " of \"" + std::string(key) + "\" is outside 0..1");
        const AudioParam& p = layout.group(ref.group).param(ref.param);
        if (p.getSteps() > 1) {
            const double steps = p.getSteps() - 1;
            const double s = std::round(static_cast<double>(value) * steps);
            if (std::fabs(static_cast<double>(value) * steps - s) > kStepTolerance)
                return fail(lineNo, "value " + std::string(valueText) + " of \"" + std::string(key) +
                                        "\" is not a step s/" + std::to_string(p.getSteps() - 1) + " of its " +
                                        std::to_string(p.getSteps()) + " steps");
            value = static_cast<float>(s / steps);
        }
        if (!keysOfProgram.insert({ref.group, ref.param}).second)
            return fail(lineNo, "\"" + std::string(key) + "\" is set twice in \"" + out.programs.back().name + "\"");
        out.programs.back().settings.push_back(RecipeSetting{ref.group, ref.param, value, lineNo});
    }
    if (out.note.empty()) return fail(1, "the file does not open with its listening note (a block of # lines)");
    if (static_cast<int32_t>(out.programs.size()) != kProgramsPerBank)
        return fail(0, "holds " + std::to_string(out.programs.size()) + " programs, not " +
                           std::to_string(kProgramsPerBank));
    return true;
}

void applyRecipeProgram(const RecipeProgram& recipe, const AudioProgram& defaults, AudioProgram& dst) {
    dst.copyValues(defaults);
    dst.setName(recipe.name);
    for (const RecipeSetting& s : recipe.settings) dst.group(s.group).param(s.param).setValue(s.value);
}

std::vector<RecipeError> findIdleSettings(const RecipeProgram& recipe, const AudioProgram& defaults,
                                          const std::string& file) {
    std::vector<RecipeError> found;
    if (defaults.getNumParamGroups() <= kVoiceGroup ||
        std::string_view(defaults.group(kVoiceGroup).getName()) != "OVSynthParamGroup" ||
        defaults.group(kVoiceGroup).getNumParams() != kVoiceParamCount)
        return found;
    AudioProgram prg;
    prg.initByCopy(defaults);
    applyRecipeProgram(recipe, defaults, prg);
    const AudioParamGroup& voice = prg.group(kVoiceGroup);
    const auto p = [&](int32_t idx) { return voice.param(idx).getValue(); };

    // Parameters the voice never reads, with the reason.
    const auto unread = [](int32_t idx) -> const char* {
        switch (idx) {
            case kVoiceParamOsc1Volume:
            case kVoiceParamOsc2Volume:
                return "the voice balances oscillators 1 and 2 by OscMix alone (0: oscillator 1 only, 1: oscillator 2 "
                       "only)";
            case kVoiceParamOsc1FMdummy:
            case kVoiceParamOsc3FMdummy:
            case kVoiceParamOsc4FMdummy:
                return "a filler input: only oscillator 2 is frequency-modulated (OscFM); this one only narrows "
                       "its oscillator's band limit";
            case kVoiceParamOsc2PWdummy:
            case kVoiceParamOsc3PWdummy:
            case kVoiceParamOsc4PWdummy:
                return "a filler input: only oscillator 1 plays a pulse (Osc1PW)";
            default:
                return nullptr;
        }
    };
    // Oscillators 3 and 4 sound only when switched on (the voice tests > 0.1) at a volume above 0;
    // the matrix scales that volume, it cannot raise it from 0.
    struct UpperOsc {
        int32_t onOff, volume, pitch, detune, wave;
        const char* name;
    };
    static const UpperOsc kUpper[] = {
        {kVoiceParamOsc3OnOff, kVoiceParamOsc3Volume, kVoiceParamOsc3Pitch, kVoiceParamOsc3Detune,
         kVoiceParamOsc3Wave, "oscillator 3 is not heard (Osc3OnOff 0 or Osc3Volume 0)"},
        {kVoiceParamOsc4OnOff, kVoiceParamOsc4Volume, kVoiceParamOsc4Pitch, kVoiceParamOsc4Detune,
         kVoiceParamOsc4Wave, "oscillator 4 is not heard (Osc4OnOff 0 or Osc4Volume 0)"},
    };
    const auto stateIdle = [&](int32_t idx) -> const char* {
        for (const UpperOsc& o : kUpper) {
            const bool heard = p(o.onOff) > 0.1f && p(o.volume) > 0.0f;
            if (!heard && (idx == o.onOff || idx == o.volume || idx == o.pitch || idx == o.detune || idx == o.wave))
                return o.name;
        }
        // The pulse width is read only while oscillator 1 plays the pulse (its wave sqr).
        if ((idx == kVoiceParamOsc1PW || idx == kVoiceParamLfo1PW1Mod) &&
            voice.param(kVoiceParamOsc1Wave).getStepFromValue() != VCO::kWaveSquare)
            return "oscillator 1 plays no pulse (Osc1Wave is not sqr)";
        // With CutoffSync on, filter 2's base cutoff is filter 1's plus CutoffDelta - 0.5.
        const bool sync = p(kVoiceParamCutoffSync) > 0.01f;
        if (idx == kVoiceParamVcf2CutOff && sync) return "filter 2 follows filter 1 (CutoffSync on)";
        if (idx == kVoiceParamCutoffDelta && !sync) return "filter 2 does not follow filter 1 (CutoffSync off)";
        return nullptr;
    };

    for (const RecipeSetting& s : recipe.settings) {
        if (s.group != kVoiceGroup) continue;
        const char* key = voice.param(s.param).getKey();
        const char* why = unread(s.param);
        if (!why) why = stateIdle(s.param);
        std::string message;
        if (why) {
            message = std::string(key) + " has no effect: " + why;
        } else if (s.param == kVoiceParamWheelParam || s.param == kVoiceParamXParam || s.param == kVoiceParamYParam) {
            const CodedParamRef ref = decodeParamRef(s.value);
            if (ref.group == 0 && ref.index >= 0 && ref.index < voice.getNumParams() && unread(ref.index))
                message = std::string(key) + " moves " + voice.param(ref.index).getKey() + ", which has no effect: " +
                          unread(ref.index);
        }
        if (!message.empty()) found.push_back(RecipeError{file, s.line, message});
    }
    return found;
}

RecipeProgram initRecipe(const AudioProgram& layout, int32_t number) {
    struct Value {
        int32_t group;
        const char* key;
        float value;
    };
    // The default program plays two detuned saws through a half-closed filter with the delay,
    // chorus and reverb on; Init keeps one saw, opens the filter and holds the note at full level.
    static const Value kInit[] = {
        {kVoiceGroup, "OscMix", 0.0f},         // oscillator 1 only: no second saw beating with it
        {kVoiceGroup, "VcfCutOff", 1.0f},      // the low-pass fully open
        // 5 t^2 s = 24.5 ms, 4 control steps at raster 256 (8 at 128): the level, the square of the
        // envelope, starts at 1/16 of full (or less) instead of jumping with the saw's first edge.
        {kVoiceGroup, "Env1Attack", 0.07f},
        {kVoiceGroup, "Env1Decay", 0.3f},
        {kVoiceGroup, "Env1Sustain", 1.0f},    // organ-like hold: the key's level stays
        {kVoiceGroup, "Env1Release", 0.15f},   // a short release
        {kVoiceGroup, "SynthVolume", 0.6f},
        {kMasterGroup, "DelayMix", 0.0f},      // the delay has no bypass: mix 0 is transparent
        {kMasterGroup, "PFCBypass", 1.0f},     // no phaser, flanger or chorus
        {kMasterGroup, "ShaperBypass", 1.0f},  // no distortion
        {kMasterGroup, "EQBypass", 1.0f},      // no equaliser
        {kMasterGroup, "ReverbWet", 0.12f},    // a little reverb
        {kMasterGroup, "ReverbSize", 0.4f},
    };
    RecipeProgram recipe;
    char name[16];
    std::snprintf(name, sizeof name, "Init %02d", number);
    recipe.name = name;
    for (const Value& v : kInit) {
        const AudioParamGroup& grp = layout.group(v.group);
        int32_t idx = 0;
        while (idx < grp.getNumParams() && std::string_view(grp.param(idx).getKey()) != v.key) ++idx;
        ORVO_ASSERT(idx < grp.getNumParams());
        recipe.settings.push_back(RecipeSetting{v.group, idx, v.value, 0});
    }
    return recipe;
}

void makeInitProgram(const AudioProgram& defaults, int32_t number, AudioProgram& dst) {
    applyRecipeProgram(initRecipe(defaults, number), defaults, dst);
}

bool buildFactoryBank(const std::string& recipeDir, const AudioProgram& defaults, AudioBank& bank,
                      std::vector<std::string>& warnings, RecipeError& err) {
    ORVO_ASSERT(bank.getNumPrograms() == kNumBanks * kProgramsPerBank);
    int32_t initNumber = 1;
    // Names are unique over all factory banks, so a browser's list never shows one name twice.
    std::map<std::string, std::string> namesSeen;  // name -> "file:line"
    // All Init programs differ by their name only: one check stands for them.
    for (const RecipeError& idle : findIdleSettings(initRecipe(defaults, 1), defaults, "Init program"))
        warnings.push_back(idle.text());
    for (int32_t b = 0; b < kNumBanks; ++b) {
        const int32_t first = b * kProgramsPerBank;
        if (OrvoBankUserFlag[b] != 0) {
            for (int32_t i = 0; i < kProgramsPerBank; ++i) makeInitProgram(defaults, initNumber++, bank.program(first + i));
            continue;
        }
        const std::string path = recipeDir + "/" + recipeFileName(b);
        std::error_code ec;
        if (!std::filesystem::exists(path, ec)) {
            warnings.push_back(path + ": missing; bank " + std::to_string(b) + " \"" + OrvoBankNames[b] +
                               "\" holds Init programs");
            for (int32_t i = 0; i < kProgramsPerBank; ++i) makeInitProgram(defaults, i + 1, bank.program(first + i));
            continue;
        }
        const auto text = readWholeFile(path, kMaxRecipeBytes);
        if (!text) {
            err = RecipeError{path, 0, "cannot be read (or is larger than 1 MB)"};
            return false;
        }
        Recipe recipe;
        if (!readRecipe(*text, path, defaults, recipe, err)) return false;
        for (const RecipeProgram& prg : recipe.programs) {
            const std::string where = path + ":" + std::to_string(prg.line);
            const auto [it, inserted] = namesSeen.emplace(prg.name, where);
            if (!inserted) {
                err = RecipeError{path, prg.line, "program name \"" + prg.name + "\" is also at " + it->second};
                return false;
            }
        }
        for (const RecipeProgram& prg : recipe.programs)
            for (const RecipeError& idle : findIdleSettings(prg, defaults, path)) warnings.push_back(idle.text());
        for (int32_t i = 0; i < kProgramsPerBank; ++i)
            applyRecipeProgram(recipe.programs[static_cast<size_t>(i)], defaults, bank.program(first + i));
    }
    return true;
}

}  // namespace orvo
