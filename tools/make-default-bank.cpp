// make-default-bank: writes the bank file "DefaultBank0" holding the synthesizer's 288 default
// programs into a resources folder, until the authored factory bank replaces it.
#include <cstdio>
#include <string>

#include "engine/AudioTime.h"
#include "engine/OVInstrument.h"
#include "host/OVArpeggioParams.h"

namespace {

std::string gDir;  // the resources folder named on the command line
std::string gPaths[20];

const char* wavePath(int32_t waveIdx) {
    const int32_t i = waveIdx < 0 ? 0 : (waveIdx > 19 ? 19 : waveIdx);
    gPaths[i] = gDir + "/wave_" + std::to_string(i) + ".bin";
    return gPaths[i].c_str();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-default-bank RESOURCE_DIR\n");
        return 2;
    }
    gDir = argv[1];
    constexpr float kRate = 44100.0f;  // Hz
    AudioTime clock(kRate);
    OVInstrument instrument(1, kRate, 2, 512, 128, &clock, wavePath, AudioArpeggiatorInitParams);
    const std::string path = gDir + "/DefaultBank0";
    if (!instrument.getBank()->save(path)) {
        std::fprintf(stderr, "make-default-bank: cannot write %s\n", path.c_str());
        return 1;
    }
    return 0;
}
