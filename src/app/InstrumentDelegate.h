// The receiver that answers which instrument slot the screens currently edit and play.
#pragma once

#include <cstdint>

namespace orvo::app {

class InstrumentDelegate {
public:
    virtual ~InstrumentDelegate() = default;
    virtual int32_t getInstrument() = 0;
};

}  // namespace orvo::app
