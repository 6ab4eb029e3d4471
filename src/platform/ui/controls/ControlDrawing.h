// Drawing helpers shared by the controls: rounded panels.
#pragma once

#include <optional>

#include "platform/ui/Color.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Geometry.h"

namespace orvo::ui {

// Adds the outline of r with corners of radius (limited to half the shorter side) to the path.
void addRoundedRect(DrawContext& ctx, const Rect& r, float radius);

// Fills r with rounded corners, then strokes its outline 1 point wide when border is given.
void drawRoundedPanel(DrawContext& ctx, const Rect& r, float radius, Color fill, std::optional<Color> border);

}  // namespace orvo::ui
