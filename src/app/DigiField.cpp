// The text field of the digital look.
#include "app/DigiField.h"

#include "app/DigiColor.h"

namespace orvo::app {

void DigiField::awakeFromNib() {
    setTextColor(DigiColor::foregroundColor());
    setFont(ui::Font::named("Arial-BoldMT", 14.0f));
    setBackgroundColor(ui::Color::clear());
    setBorderStyle(ui::TextBorderStyle::None);
    setAutocorrection(false);
    setAutocapitalization(false);
    setEnablesReturnKeyAutomatically(true);
}

}  // namespace orvo::app
