// Factory bank recipes: the readable text files from which the factory bank file is generated.
//
// How it works: a recipe file holds one bank of 32 programs. Lines starting with "#" are
// comments; the comment block at the top is the bank's listening note. "[Name]" starts a program;
// each following "<Key> <value>" line sets one parameter (by its file key, or "<Group>.<Key>"
// where the key exists in more than one group) that differs from the default program. The reader
// resolves every key against a program of the bank's layout, so a recipe that reads without an
// error applies to every program of that layout without further checks.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/AudioBank.h"
#include "engine/core/AudioProgram.h"

using namespace orvo;

namespace orvo {

constexpr int32_t kMaxRecipeNameChars = 24;  // characters (not bytes) of a program name

// One parameter a recipe sets: group and parameter index in the program layout.
struct RecipeSetting {
    int32_t group = 0;
    int32_t param = 0;
    float value = 0.0f;
    int32_t line = 0;
};

struct RecipeProgram {
    std::string name;
    int32_t line = 0;  // the line of its "[Name]"
    std::vector<RecipeSetting> settings;
};

struct Recipe {
    std::string file;
    std::string note;  // the listening note: the opening comment block, "#" removed
    std::vector<RecipeProgram> programs;
};

struct RecipeError {
    std::string file;
    int32_t line = 0;  // 0: the file as a whole
    std::string message;
    // "file:line: message" (or "file: message" for the file as a whole).
    std::string text() const;
};

// Reads a recipe file's text; layout supplies the groups and keys. False with err set at the
// first error: unknown or ambiguous key, bad, non-finite or out-of-range value, a discrete value
// off its step grid, duplicate or bad name, a key set twice, a count other than 32.
bool readRecipe(std::string_view text, const std::string& file, const AudioProgram& layout, Recipe& out,
                RecipeError& err);

// dst := defaults, named as the recipe program, with its settings applied.
void applyRecipeProgram(const RecipeProgram& recipe, const AudioProgram& defaults, AudioProgram& dst);

// The settings of recipe (applied over defaults) that cannot change the sound, one finding per
// setting, each at its line of file. A setting is idle when the voice never reads its parameter
// (Osc1Volume, Osc2Volume: oscillators 1 and 2 are balanced by OscMix alone; the "dummy" filler
// inputs, of which the FM ones only narrow their oscillator's band limit), or reads it only in
// a state the program is not in: oscillator 3 or 4 while it is off or at volume 0, oscillator
// 1's pulse width while it plays no pulse, Vcf2CutOff while filter 2 follows filter 1
// (CutoffSync on) and CutoffDelta while it does not. A performance target (WheelParam, XParam,
// YParam) naming a parameter the voice never reads is idle too. Layouts other than the
// synthesizer's have no findings.
std::vector<RecipeError> findIdleSettings(const RecipeProgram& recipe, const AudioProgram& defaults,
                                          const std::string& file);

// The user's starting point: one saw through an open low-pass with a short attack and release,
// the master effects off but for a little reverb; named "Init NN". As a recipe program (its
// settings at line 0), so that the idle-settings check applies to it too.
RecipeProgram initRecipe(const AudioProgram& layout, int32_t number);
void makeInitProgram(const AudioProgram& defaults, int32_t number, AudioProgram& dst);

// Fills bank (9 x 32 programs of defaults' layout) from "bank-<n>.txt" in recipeDir: the user
// banks and any missing factory file with Init programs (a missing file adds a warning, and so
// does every idle setting of a recipe or of the Init program, see findIdleSettings). False
// with err at the first recipe error, or at a program name already used by an earlier factory
// bank; the bank is then left partly filled and must not be saved.
bool buildFactoryBank(const std::string& recipeDir, const AudioProgram& defaults, AudioBank& bank,
                      std::vector<std::string>& warnings, RecipeError& err);

// The recipe file name of a bank: "bank-<n>.txt".
std::string recipeFileName(int32_t bankIdx);

}  // namespace orvo
