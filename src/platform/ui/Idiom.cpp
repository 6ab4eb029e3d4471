// The interface idiom and its logical window size.
#include "platform/ui/Idiom.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace orvo::ui {

namespace {
Idiom gIdiom = Idiom::Tablet;
}

Size logicalSize(Idiom idiom) {
    // Landscape sizes of the handheld screens the interface files are laid out for.
    return idiom == Idiom::Phone ? Size{480.0f, 320.0f} : Size{1024.0f, 768.0f};
}

std::optional<Idiom> parseIdiom(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (lower == "phone") return Idiom::Phone;
    if (lower == "tablet" || lower == "pad" || lower == "ipad") return Idiom::Tablet;
    return std::nullopt;
}

const char* idiomName(Idiom idiom) { return idiom == Idiom::Phone ? "phone" : "tablet"; }

Idiom interfaceIdiom() { return gIdiom; }
void setInterfaceIdiom(Idiom idiom) { gIdiom = idiom; }

}  // namespace orvo::ui
