// Text fields: one line of editable text that takes the window's typing while first responder.
//
// A touch lifted inside an enabled field makes it the first responder (the window then routes
// typed text and keys to it, and the backend turns text input on); the caret goes where the
// touch was. Typing inserts at the caret; Backspace, Delete, the arrows, Home and End edit and
// move. Return asks the delegate's textFieldShouldReturn (yes by default); a yes sends
// EditingDidEndOnExit and ends the editing. With enablesReturnKeyAutomatically, Return does
// nothing while the field is empty. Ending the editing (resigning, disabling) tells the delegate
// textFieldDidEndEditing and sends EditingDidEnd.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/ui/Color.h"
#include "platform/ui/Control.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Font.h"

namespace orvo::ui {

class TextField;

// The receiver of a field's editing events (not owned by the field).
class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool textFieldShouldBeginEditing(TextField& field) { return true; }
    virtual void textFieldDidBeginEditing(TextField& field) {}
    virtual bool textFieldShouldEndEditing(TextField& field) { return true; }
    virtual void textFieldDidEndEditing(TextField& field) {}
    // Return was pressed; yes ends the editing.
    virtual bool textFieldShouldReturn(TextField& field) { return true; }
};

enum class TextBorderStyle { None, Line, Bezel, RoundedRect };

class TextField : public Control {
public:
    explicit TextField(const Rect& frame = {});
    ~TextField() override;

    const std::string& text() const { return text_; }
    // Sets the text (no actions are sent) and puts the caret at its end.
    void setText(std::string text);
    const std::string& placeholder() const { return placeholder_; }
    void setPlaceholder(std::string placeholder);
    const Font& font() const { return font_; }
    void setFont(Font font);
    Color textColor() const { return textColor_; }
    void setTextColor(Color color);
    TextAlignment textAlignment() const { return alignment_; }
    void setTextAlignment(TextAlignment alignment);
    TextBorderStyle borderStyle() const { return border_; }
    void setBorderStyle(TextBorderStyle style);

    // Return does nothing while the field is empty.
    bool enablesReturnKeyAutomatically() const { return returnAuto_; }
    void setEnablesReturnKeyAutomatically(bool enables) { returnAuto_ = enables; }
    // Hints for on-screen keyboards and input methods; kept, not acted on by the desktop.
    bool autocorrection() const { return autocorrection_; }
    void setAutocorrection(bool on) { autocorrection_ = on; }
    bool autocapitalization() const { return autocapitalization_; }
    void setAutocapitalization(bool on) { autocapitalization_ = on; }

    TextFieldDelegate* delegate() const { return delegate_; }
    void setDelegate(TextFieldDelegate* delegate) { delegate_ = delegate; }

    bool isEditing() const { return isFirstResponder(); }
    // The caret as a byte index into the text (at a character start).
    size_t caret() const { return caret_; }
    void setCaret(size_t index);

    // Disabling a field that is being edited ends the editing first.
    void setEnabled(bool enabled) override;

    bool canBecomeFirstResponder() const override;
    bool shouldResignFirstResponder() override;
    void didBecomeFirstResponder() override;
    void didResignFirstResponder() override;
    void insertText(std::string_view utf8) override;
    void keyDown(Key key) override;

    void draw(DrawContext& ctx, const Rect& dirty) override;

protected:
    void endTracking(const Touch& touch, const TouchEvent& event) override;

private:
    Rect textRect() const;
    size_t indexAt(float x) const;
    void keepCaretVisible();
    void edited();

    std::string text_;
    std::string placeholder_;
    Font font_ = Font::system(17.0f);
    Color textColor_ = Color::black();
    TextAlignment alignment_ = TextAlignment::Left;
    TextBorderStyle border_ = TextBorderStyle::None;
    bool returnAuto_ = false;
    bool autocorrection_ = true;
    bool autocapitalization_ = true;
    bool forceResign_ = false;
    TextFieldDelegate* delegate_ = nullptr;
    size_t caret_ = 0;
    float scrollX_ = 0.0f;  // points of the text scrolled off to the left
};

using TextFieldPtr = std::shared_ptr<TextField>;

}  // namespace orvo::ui
