// The receiver of a value control's user changes (almost always a parameter page).
#pragma once

namespace orvo::app {

class OrvoControl;

class OrvoTarget {
public:
    virtual ~OrvoTarget() = default;
    // The user moved sender to value (normally 0..1).
    virtual void setValue(float value, OrvoControl* sender) = 0;
    // The user asked for one step up / down.
    virtual void incValueFrom(OrvoControl* sender) = 0;
    virtual void decValueFrom(OrvoControl* sender) = 0;
    // The user asked for the next step, wrapping round after the last.
    virtual void toggleValueFrom(OrvoControl* sender) = 0;
};

}  // namespace orvo::app
