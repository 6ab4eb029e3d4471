// Text fields: first responder by touch, typing, the return key and the end of editing.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls/TextField.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::ui {
namespace {

// Drives a text field inside a test window with simulated taps, typed text and key presses, then
// checks text, caret, first responder state and the callbacks that result. The delegate writes its
// calls into one list, so a test can compare their order as well as their content, and its flags
// choose what happens inside the return callback. The fixture joins field, delegate and window,
// and also records when the window turns text input on or off. A tap has to come before typing,
// since the backend's keys go to the first responder.
struct Delegate : TextFieldDelegate {
    std::vector<std::string> calls;
    bool answerReturn = false;
    bool resignOnReturn = true;
    bool disableOnReturn = false;

    void textFieldDidBeginEditing(TextField& f) override { calls.push_back("begin"); }
    void textFieldDidEndEditing(TextField& f) override { calls.push_back("end " + f.text()); }
    bool textFieldShouldReturn(TextField& f) override {
        // The screens' pattern: act, give up the keyboard themselves, answer no.
        calls.push_back("return " + f.text());
        // The return call is already in the list here, so the end call that resigning sets off
        // lands behind it.
        if (resignOnReturn) f.resignFirstResponder();
        if (disableOnReturn) f.setEnabled(false);
        return answerReturn;
    }
};

class TextFieldTest : public ::testing::Test {
protected:
    void SetUp() override {
        field = ui.add(std::make_shared<TextField>(Rect(50, 50, 200, 30)));
        field->setDelegate(&delegate);
        // Gets true when editing starts and false when it ends, so the list shows the switches in
        // order.
        ui.window.setTextInputHandler([this](bool on) { textInput.push_back(on); });
    }

    // Must stand before scoped, which is built from it: members are initialised in declaration
    // order and destroyed in reverse.
    test::FixedWidthMeasurer measurer;
    test::ScopedMeasurer scoped{measurer};
    test::UiHarness ui;
    std::shared_ptr<TextField> field;
    Delegate delegate;
    std::vector<bool> textInput;
};

TEST_F(TextFieldTest, TapMakesItFirstResponderAndTypingGoesToTheCaret) {
    field->setText("abc");
    ui.tap({50 + 15, 65});  // between "a" and "b" (characters are 10 points wide)
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_EQ(ui.window.firstResponder(), field.get());
    EXPECT_EQ(textInput, (std::vector<bool>{true}));
    EXPECT_EQ(field->caret(), 1u);
    ui.backend.typeText("XY");
    EXPECT_EQ(field->text(), "aXYbc");
    // From "aXYbc", End and Backspace take the "c", then Home and Delete take the "a", which
    // leaves "XYb".
    ui.backend.pressKey(Key::End);
    ui.backend.pressKey(Key::Backspace);
    ui.backend.pressKey(Key::Home);
    ui.backend.pressKey(Key::Delete);
    EXPECT_EQ(field->text(), "XYb");
    // Typing and deleting add no delegate calls, and editing has not ended yet.
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"begin"}));
}

TEST_F(TextFieldTest, EditingRemovesWholeCharactersAndDropsControlBytes) {
    ui.tap({60, 65});
    ui.backend.typeText("gr\xC3\xBC\xC3\x9F");  // "grüß"
    // Were the tab or the 0x01 byte kept, the Backspace below would remove it instead of the two
    // bytes of the last character.
    ui.backend.typeText("\t\x01");
    ui.backend.pressKey(Key::Backspace);
    EXPECT_EQ(field->text(), "gr\xC3\xBC");
    // The caret steps left over both bytes of the "ü", so Backspace takes the "r" and leaves "gü".
    ui.backend.pressKey(Key::Left);
    ui.backend.pressKey(Key::Backspace);
    EXPECT_EQ(field->text(), "g\xC3\xBC");
}

TEST_F(TextFieldTest, ReturnKeyIsOffWhileEmptyWithAutomaticReturnKey) {
    field->setEnablesReturnKeyAutomatically(true);
    ui.tap({60, 65});
    // With no text the press does not reach the delegate, and the field stays first responder.
    ui.backend.pressKey(Key::Return);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"begin"}));
    EXPECT_TRUE(field->isFirstResponder());
    ui.backend.typeText("Pad 1");
    // Now there is text, so the delegate is asked; by default it resigns inside the callback,
    // which gives "return" before "end" and switches text input off.
    ui.backend.pressKey(Key::Return);
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"begin", "return Pad 1", "end Pad 1"}));
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_EQ(textInput, (std::vector<bool>{true, false}));
}

TEST_F(TextFieldTest, ReturnAnswersAndTheirEffects) {
    // One round of the loop: the delegate's answer, what it does during the callback, and the
    // state and number of end actions expected afterwards.
    struct Case {
        const char* name;
        bool answer, resignItself, disable;
        bool firstResponderAfter;
        int endActions;
    };
    const Case cases[] = {
        {"yes ends the editing", true, false, false, false, 1},
        {"no keeps it", false, false, false, true, 0},
        {"no after resigning", false, true, false, false, 1},
        {"disabling ends it", false, false, true, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Assigning in place resets flags and calls while the field's pointer to the delegate
        // stays valid.
        delegate = Delegate{};
        delegate.answerReturn = c.answer;
        delegate.resignOnReturn = c.resignItself;
        delegate.disableOnReturn = c.disable;
        // A round that disables the field would otherwise make the next round's tap fail.
        field->setEnabled(true);
        int ended = 0;
        // The previous round's action refers to that round's ended, which no longer exists, so it
        // has to go before this round's editing ends.
        field->removeTarget(this, "", kAllTouchEvents | ControlEvent::EditingDidEnd);
        field->addTarget(this, "end", events(ControlEvent::EditingDidEnd), [&ended](Control&, const TouchEvent*) { ++ended; });
        field->setText("x");
        ui.tap({60, 65});
        ASSERT_TRUE(field->isFirstResponder());
        ui.backend.pressKey(Key::Return);
        EXPECT_EQ(field->isFirstResponder(), c.firstResponderAfter);
        EXPECT_EQ(ended, c.endActions);
        // Needed after "no keeps it", so that the next round starts with a field that is not being
        // edited.
        if (field->isFirstResponder()) field->resignFirstResponder();
    }
}

TEST_F(TextFieldTest, DisabledFieldTakesNoTouchesAndNoTyping) {
    field->setEnabled(false);
    ui.tap({60, 65});
    EXPECT_FALSE(field->isFirstResponder());
    EXPECT_FALSE(field->becomeFirstResponder());
    // Called directly, without the keyboard: a disabled field ignores inserted text as well as
    // touches.
    field->insertText("x");
    EXPECT_EQ(field->text(), "");
}

TEST_F(TextFieldTest, DelegateMayRefuseToBeginOrToEnd) {
    struct Picky : TextFieldDelegate {
        bool begin = false, end = false;
        bool textFieldShouldBeginEditing(TextField&) override { return begin; }
        bool textFieldShouldEndEditing(TextField&) override { return end; }
    } picky;
    field->setDelegate(&picky);
    ui.tap({60, 65});
    EXPECT_FALSE(field->isFirstResponder());
    // Beginning is now allowed while ending is still refused, so the resign below returns false
    // and changes nothing.
    picky.begin = true;
    ui.tap({60, 65});
    ASSERT_TRUE(field->isFirstResponder());
    EXPECT_FALSE(field->resignFirstResponder());
    EXPECT_TRUE(field->isFirstResponder());
    // Disabling ends the editing all the same.
    field->setEnabled(false);
    EXPECT_FALSE(field->isFirstResponder());
    // picky is a local and is destroyed before the fixture's field, so the field must let go of it
    // first.
    field->setDelegate(nullptr);
}

TEST_F(TextFieldTest, LeavingTheScreenEndsTheEditing) {
    ui.tap({60, 65});
    ASSERT_TRUE(field->isFirstResponder());
    field->removeFromSuperview();
    EXPECT_EQ(ui.window.firstResponder(), nullptr);
    // Nothing was typed, so the recorded call ends right after the space.
    EXPECT_EQ(delegate.calls.back(), "end ");
}

}  // namespace
}  // namespace orvo::ui
