// The text field of the digital look: bold ink on a clear ground, no border, no corrections.
#pragma once

#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/controls/TextField.h"

namespace orvo::app {

class DigiField : public ui::TextField, public ui::InterfaceAwake {
public:
    explicit DigiField(const ui::Rect& frame = {}) : ui::TextField(frame) {}
    void awakeFromNib();
    void awakeFromInterface() override { awakeFromNib(); }
};

}  // namespace orvo::app
