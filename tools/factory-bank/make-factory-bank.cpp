// make-factory-bank: writes the bank file "DefaultBank0" (288 programs) from the factory bank's
// recipes: banks 0 and 4..8 from "bank-<n>.txt", the user banks 1..3 as Init programs.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "factory-bank/FactoryRecipe.h"
#include "engine/core/AudioTime.h"
#include "engine/synth/OVInstrument.h"
#include "engine/dsp/WavePaths.h"

using namespace orvo;

namespace {

int usage() {
    std::fprintf(stderr,
                 "usage: make-factory-bank --recipes DIR --out FILE\n"
                 "  reads DIR/bank-<n>.txt (n = 0, 4..8) and writes the bank file FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string recipes, out;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 < argc && std::strcmp(argv[i], "--recipes") == 0) {
            recipes = argv[++i];
        } else if (i + 1 < argc && std::strcmp(argv[i], "--out") == 0) {
            out = argv[++i];
        } else {
            return usage();
        }
    }
    if (recipes.empty() || out.empty()) return usage();

    constexpr float kRate = 44100.0f;  // Hz
    AudioTime clock(kRate);
    // One voice is enough: the instrument is built only for its program layout and defaults.
    OVInstrument instrument(1, kRate, 2, 512, 128, &clock, orvo::waveResourcePath);
    AudioProgram defaults;
    defaults.initByCopy(*instrument.getProgram());
    AudioBank* bank = instrument.getBank();

    std::vector<std::string> warnings;
    orvo::RecipeError err;
    const bool ok = orvo::buildFactoryBank(recipes, defaults, *bank, warnings, err);
    for (const std::string& w : warnings) std::fprintf(stderr, "make-factory-bank: warning: %s\n", w.c_str());
    if (!ok) {
        std::fprintf(stderr, "%s\n", err.text().c_str());
        return 1;
    }
    if (!bank->save(out)) {
        std::fprintf(stderr, "make-factory-bank: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}
