// The receiver that tells a keyboard which performer it plays and whether it is the transposing one.
#pragma once

#include <cstdint>

#include "app/InstrumentDelegate.h"

namespace orvo::app {

class KeyboardView;

class KeyboardDelegate : public InstrumentDelegate {
public:
    // Whether keyboard plays the transposing performer of its instrument.
    virtual bool isTransPerformer(KeyboardView* keyboard) = 0;
    virtual int32_t getPerformerIdxForKeyboardView(KeyboardView* keyboard) = 0;
};

}  // namespace orvo::app
