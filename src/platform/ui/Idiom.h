// The interface idiom (phone or tablet) and the logical window size that goes with it.
#pragma once

#include <optional>
#include <string_view>

#include "platform/ui/Geometry.h"

namespace orvo::ui {

enum class Idiom { Phone, Tablet };

// Logical size of the landscape window in points: 480 x 320 (phone), 1024 x 768 (tablet).
Size logicalSize(Idiom idiom);

// "phone" or "tablet" (case-insensitive, also "pad"/"ipad" for the tablet); none otherwise.
std::optional<Idiom> parseIdiom(std::string_view text);
const char* idiomName(Idiom idiom);

// The idiom of the running application, for code that draws or lays out by device kind.
// The application sets it before any view is created; tablet until then. Main thread only.
Idiom interfaceIdiom();
void setInterfaceIdiom(Idiom idiom);
inline bool isTablet() { return interfaceIdiom() == Idiom::Tablet; }

}  // namespace orvo::ui
