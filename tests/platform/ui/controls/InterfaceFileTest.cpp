// The interface-file loader: registry, outlets, actions, wake-up, tablet variant and errors.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/ViewController.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::ui {
namespace {

// Loads JSON interface files, from the test data folder or from text in the test, and checks the
// view tree, the owner's connections and the error messages. An Owner declares the outlets and the
// action a file may name; the loader builds the views, fills the outlets and attaches the actions,
// then wakes the views that ask for it. AwakeProbe writes to a journal when it wakes, which makes
// that order visible. A load that fails must name the file and leave the owner as it was. The last
// tests go through the class registry and the conversion of property values.
struct Owner;

// A view with a wake-up hook that notes its tag and whether the owner's outlets were set by then.
class AwakeProbe : public View, public InterfaceAwake {
public:
    using View::View;
    // The registry creates probes from a frame alone, so the journal and the owner can only reach
    // them through statics. Both are null outside a running test, and awakeFromInterface() checks
    // for that.
    static std::vector<std::string>* journal;
    static const Owner* owner;
    void awakeFromInterface() override;
};
std::vector<std::string>* AwakeProbe::journal = nullptr;
const Owner* AwakeProbe::owner = nullptr;

struct Owner : InterfaceOwner, test::PanelOutlets {
    std::vector<std::string> calls;

    // Only names declared here can be connected; a file that uses another one, such as "control13"
    // or "nothing", fails to load. The action captures this, so the owner has to outlive the
    // controls that call it.
    void declareConnections(InterfaceConnections& c) override {
        declare(c);
        c.action("showEdit", [this](Control& sender) { calls.push_back("showEdit " + std::to_string(sender.tag())); });
    }
};

void AwakeProbe::awakeFromInterface() {
    if (journal != nullptr) {
        // The tag tells the probes apart. button1 stands in for the outlets as a whole: if it is
        // set by now, connecting came before waking.
        journal->push_back(std::to_string(tag()) + (owner != nullptr && owner->button1 ? " connected" : " unconnected"));
    }
}

class InterfaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // This goes into the shared registry and TearDown() does not take it out, so a run of
        // several tests registers the same name repeatedly.
        InterfaceRegistry::shared().registerView<AwakeProbe>("AwakeProbe", "View");
        // Empties the folder list first, so that lookups see the test data and no folder added
        // earlier.
        clearInterfaceFolders();
        addInterfaceFolder(std::string(ORVO_TEST_DATA) + "/ui");
        AwakeProbe::journal = &journal;
        AwakeProbe::owner = &owner;
    }
    void TearDown() override {
        clearInterfaceFolders();
        // The statics point into this fixture, which is destroyed after the test; left set, they
        // would dangle.
        AwakeProbe::journal = nullptr;
        AwakeProbe::owner = nullptr;
    }

    Owner owner;
    std::vector<std::string> journal;
};

TEST_F(InterfaceFileTest, BuildsTreeConnectsOutletsAndWakesAfterConnecting) {
    const InterfaceLoadResult r = loadInterface("Panel", &owner, Idiom::Phone);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.view->frame(), Rect(0, 0, 480, 320));
    EXPECT_EQ(r.view->tag(), 1);
    // Stops the test on a wrong count, because subviews()[0] is read below.
    ASSERT_EQ(r.view->subviews().size(), 3u);

    ASSERT_TRUE(owner.button1);
    // The outlet and the tree must share one object; an equal copy would not react to touches on
    // the screen.
    EXPECT_EQ(owner.button1.get(), r.view->subviews()[0].get());
    EXPECT_EQ(owner.button1->title(), "  Edit");
    EXPECT_EQ(owner.button1->frame(), Rect(10, 10, 100, 40));
    ASSERT_TRUE(owner.caption);
    EXPECT_EQ(owner.caption->text(), "phone");
    EXPECT_EQ(owner.caption->textAlignment(), TextAlignment::Center);
    EXPECT_EQ(owner.caption->font(), Font::named("Arial Bold", 14.0f));
    // One view in two outlets.
    ASSERT_TRUE(owner.knob);
    EXPECT_EQ(owner.knob.get(), owner.control1.get());
    ASSERT_TRUE(owner.sub);
    EXPECT_EQ(owner.sub->interfaceName(), "Sub");
    // The file only names the controller's own interface, "Sub"; loading the panel must not load
    // that second one as well.
    EXPECT_FALSE(owner.sub->isViewLoaded());

    // A view before its subviews, each after every outlet was set.
    EXPECT_EQ(journal, (std::vector<std::string>{"3 connected", "4 connected"}));
}

TEST_F(InterfaceFileTest, ActionsReachTheOwnerOnTheirEventOnly) {
    const InterfaceLoadResult r = loadInterface("Panel", &owner, Idiom::Phone);
    ASSERT_TRUE(r.ok()) << r.error;
    // The target, the action name and the event all have to match, so the same pair under another
    // event counts as absent.
    EXPECT_TRUE(owner.button1->hasTarget(&owner, "showEdit", events(ControlEvent::TouchDown)));
    EXPECT_FALSE(owner.button1->hasTarget(&owner, "showEdit", events(ControlEvent::TouchUpInside)));

    test::UiHarness ui(Idiom::Phone);
    ui.add(r.view);
    const Point p = test::UiHarness::centerOf(*owner.button1);
    ui.down(p);
    // The 2 is the button's tag, read from the sender, which shows that the action receives the
    // control that was touched. The call comes on the press, before the finger is lifted.
    EXPECT_EQ(owner.calls, (std::vector<std::string>{"showEdit 2"}));
    ui.up(p);
    EXPECT_EQ(owner.calls.size(), 1u);
}

TEST_F(InterfaceFileTest, TabletTakesThePadVariantWhenItExists) {
    struct Case {
        const char* name;
        Idiom idiom;
        const char* file;
        const char* text;
    };
    const Case cases[] = {
        {"Panel", Idiom::Tablet, "/Panel-iPad.json", "tablet"},
        {"Panel", Idiom::Phone, "/Panel.json", "phone"},
        {"OnlyPhone", Idiom::Tablet, "/OnlyPhone.json", "only phone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh owner for each case, so that a caption connected by one file cannot be read as
        // the result of the next.
        Owner o;
        const InterfaceLoadResult r = loadInterface(c.name, &o, c.idiom);
        ASSERT_TRUE(r.ok()) << r.error;
        // The tablet prefers the file with "-iPad" in its name and falls back to the plain one, as
        // the OnlyPhone case shows.
        EXPECT_TRUE(r.path.ends_with(c.file)) << r.path;
        // The Panel files connect their label to the caption outlet. When no caption is connected,
        // the root view itself has to be the label.
        const auto* label = o.caption ? o.caption.get() : dynamic_cast<Label*>(r.view.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), c.text);
    }
}

TEST_F(InterfaceFileTest, MissingAndMalformedFilesNameTheFile) {
    InterfaceLoadResult missing = loadInterface("NoSuchScreen", &owner, Idiom::Tablet);
    EXPECT_FALSE(missing.ok());
    // Even for the tablet, the message names the plain file and not the "-iPad" variant.
    EXPECT_NE(missing.error.find("NoSuchScreen.json"), std::string::npos) << missing.error;
    EXPECT_NE(missing.error.find("not found"), std::string::npos) << missing.error;

    InterfaceLoadResult malformed = loadInterface("Malformed", &owner, Idiom::Phone);
    EXPECT_FALSE(malformed.ok());
    EXPECT_NE(malformed.error.find("Malformed.json: malformed JSON"), std::string::npos) << malformed.error;

    // Names that would leave the interface folders are never looked up.
    for (const char* name : {"../ui/Panel", "ui/Panel", "", ".."}) {
        // "../ui/Panel" would lead back to an existing file in the test folder, so it can only
        // fail because the name itself is refused. An empty name is refused in the same way.
        EXPECT_FALSE(findInterfaceFile(name, Idiom::Phone).has_value()) << name;
        EXPECT_FALSE(loadInterface(name, &owner, Idiom::Phone).ok()) << name;
    }
    EXPECT_FALSE(owner.button1);
}

// A file around one view (or a whole document when it starts with '{"format").
std::string fileWith(const std::string& view, const std::string& extra = "") {
    // The extra text goes directly behind the view's value, so it has to bring its own leading
    // comma, as in ', "extra": 1'.
    return R"({"format": "orvo-interface", "version": 1, "view": )" + view + extra + "}";
}

TEST_F(InterfaceFileTest, ErrorsAreClearAndLeaveTheOwnerUntouched) {
    // Placed twice in one tree below, which gives two different views that claim the same outlet.
    const std::string button = R"({"class": "Button", "frame": [0, 0, 10, 10], "outlet": "button1"})";
    struct Case {
        std::string json;
        const char* message;
    };
    std::string deep = R"({"class": "View", "frame": [0, 0, 1, 1]})";
    // Each pass wraps the text in one more view. Starting from a single view, kMaxInterfaceDepth +
    // 1 passes give kMaxInterfaceDepth + 2 levels, which is past the limit.
    for (int i = 0; i < kMaxInterfaceDepth + 1; ++i) {
        deep = R"({"class": "View", "frame": [0, 0, 1, 1], "subviews": [)" + deep + "]}";
    }
    // Each message is only a fragment of the error, so the wording around it may change. The rows
    // with a wrong format or version also have an empty view, and it is the wrong header that must
    // be reported. The last row lacks its final closing brace.
    const Case cases[] = {
        {"[]", "must hold a JSON object"},
        {R"({"format": "other", "version": 1, "view": {}})", "\"format\" must be \"orvo-interface\""},
        {R"({"format": "orvo-interface", "version": 2, "view": {}})", "\"version\" must be 1"},
        {R"({"format": "orvo-interface", "version": 1})", "\"view\" is missing"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1]})", R"(, "extra": 1)"), "unknown key \"extra\""},
        {fileWith(R"({"class": "Buton", "frame": [0, 0, 1, 1]})"), "view (Buton): unknown view class \"Buton\""},
        {fileWith(R"({"class": "View"})"), "\"frame\" is missing"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1]})"), "expected a rect"},
        {fileWith(R"({"class": "View", "frame": [0, 0, -1, 1]})"), "must not be negative"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1], "subview": []})"), "unknown key \"subview\""},
        {fileWith(R"({"class": "Button", "frame": [0, 0, 1, 1], "properties": {"titel": "x"}})"),
         "unknown property \"titel\" of Button"},
        {fileWith(R"({"class": "Button", "frame": [0, 0, 1, 1], "properties": {"title": 5}})"),
         "property \"title\": expected string"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1], "properties": {"hidden": "yes"}})"), "expected bool"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1], "properties": {"tag": 10000000000}})"), "within 32 bits"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1], "properties": {"tag": 1.5}})"), "expected int"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1], "properties": {"backgroundColor": [1, 2, 0]}})"),
         "color components must lie in 0..1"},
        {fileWith(R"({"class": "Label", "frame": [0, 0, 1, 1], "properties": {"textAlignment": "middle"}})"),
         "\"middle\" is not one of left, center, right"},
        {fileWith(R"({"class": "Label", "frame": [0, 0, 1, 1], "properties": {"font": {"name": "Arial", "size": 0}}})"),
         "a font size must lie in"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1], "outlet": "control13"})"),
         "the owner has no outlet \"control13\""},
        {fileWith(R"({"class": "Label", "frame": [0, 0, 1, 1], "outlet": "button1"})"),
         "outlet \"button1\" holds a orvo::ui::Button, not a Label"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1], "subviews": [)" + button + "," + button + "]}"),
         "outlet \"button1\" is connected twice"},
        {fileWith(R"({"class": "Button", "frame": [0, 0, 1, 1], "actions": [{"event": "touchDown", "action": "nothing"}]})"),
         "the owner has no action \"nothing\""},
        {fileWith(R"({"class": "Button", "frame": [0, 0, 1, 1], "actions": [{"event": "tap", "action": "showEdit"}]})"),
         "unknown event \"tap\""},
        {fileWith(R"({"class": "Label", "frame": [0, 0, 1, 1], "actions": [{"event": "touchDown", "action": "showEdit"}]})"),
         "actions need a control; Label is not one"},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1]})", R"(, "objects": [{"class": "NoScreen", "outlet": "sub"}])"),
         "unknown controller class \"NoScreen\""},
        {fileWith(R"({"class": "View", "frame": [0, 0, 1, 1]})", R"(, "objects": [{"class": "ViewController", "outlet": "button1"}])"),
         "outlet \"button1\" holds a orvo::ui::Button, not a ViewController"},
        {fileWith(deep), "nested"},
        {R"({"format": "orvo-interface", "version": 1, "view": {"class": "View", "frame": [0, 0, 1, 1]})", "malformed JSON"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        Owner o;
        const InterfaceLoadResult r = loadInterfaceText(c.json, "Case.json", &o);
        EXPECT_FALSE(r.ok());
        // rfind() with position 0 can only match at the start, so this checks that the error
        // begins with the file name.
        EXPECT_EQ(r.error.rfind("Case.json: ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
        // This holds for the outlet that is connected twice as well: the first of the two
        // connections is valid, yet it must not be made either.
        EXPECT_FALSE(o.button1 || o.caption || o.knob || o.sub);
    }
}

TEST_F(InterfaceFileTest, AFailureLateInTheFileConnectsNothingBeforeIt) {
    // The button's outlet and action are fine; the label's outlet is not.
    const std::string json = fileWith(R"({"class": "View", "frame": [0, 0, 100, 100], "subviews": [
        {"class": "Button", "frame": [0, 0, 10, 10], "outlet": "button1",
         "actions": [{"event": "touchDown", "action": "showEdit"}]},
        {"class": "AwakeProbe", "frame": [0, 0, 10, 10], "properties": {"tag": 9}},
        {"class": "Label", "frame": [0, 0, 10, 10], "outlet": "noSuchOutlet"}]})");
    // The error is in the last subview. For button1 to stay empty, the loader has to check the
    // whole file before it connects anything.
    const InterfaceLoadResult r = loadInterfaceText(json, "Late.json", &owner);
    EXPECT_FALSE(r.ok());
    EXPECT_FALSE(owner.button1);
    EXPECT_TRUE(journal.empty()) << "no view wakes from a file that failed";
}

TEST_F(InterfaceFileTest, RegisteredClassesInheritTheirBasesProperties) {
    // A registry of its own keeps MenuButton out of the shared one. It has to be given the
    // standard classes first, since "Button" is named as a base below.
    InterfaceRegistry registry;
    registry.registerStandardClasses();
    // Adds nothing to Button, so a property found under its name must come from the base given at
    // registration.
    struct MenuButton : Button {
        using Button::Button;
    };
    registry.registerView<MenuButton>("MenuButton", "Button");
    EXPECT_TRUE(registry.hasView("MenuButton"));
    // "Control" was never named for MenuButton; isA() has to follow the chain of bases through
    // Button.
    EXPECT_TRUE(registry.isA("MenuButton", "Control"));
    EXPECT_FALSE(registry.isA("Label", "Control"));
    const InterfaceRegistry::PropertyDef* title = registry.findProperty("MenuButton", "titleHighlighted");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->type, PropertyType::String);
    // A plain View accepts "tag" too, so the property search must go further up than the direct
    // base.
    ASSERT_NE(registry.findProperty("MenuButton", "tag"), nullptr);
    EXPECT_EQ(registry.findProperty("Label", "title"), nullptr);
    EXPECT_EQ(registry.makeView("Nothing", Rect{}), nullptr);
    // A cast to the derived class shows that the factory made a MenuButton and not just a Button.
    EXPECT_NE(std::dynamic_pointer_cast<MenuButton>(registry.makeView("MenuButton", Rect(1, 2, 3, 4))), nullptr);

    // A registration whose factory makes the wrong C++ type is reported, not ignored.
    InterfaceRegistry::shared().registerView("FakeButton", "Button",
                                             [](const Rect& f) { return std::make_shared<View>(f); });
    // The owner may be null here because the text names no outlet and no action.
    const InterfaceLoadResult r = loadInterfaceText(
        fileWith(R"({"class": "FakeButton", "frame": [0, 0, 1, 1], "properties": {"title": "x"}})"), "Fake.json", nullptr);
    EXPECT_FALSE(r.ok());
    EXPECT_NE(r.error.find("registry mistake"), std::string::npos) << r.error;
}

TEST_F(InterfaceFileTest, PropertiesOfEveryTypeReachTheView) {
    const std::string json = fileWith(R"({"class": "View", "frame": [0, 0, 300, 300], "subviews": [
        {"class": "Button", "frame": [1, 2, 30, 40], "outlet": "button1", "properties": {
            "style": "custom", "title": "A", "titleSelected": "B", "titleColorHighlighted": [1, 0, 0, 0.5],
            "titleAlignment": "right", "enabled": false, "selected": true, "alpha": 0.5, "hidden": true,
            "backgroundImage": "no-such-image.png"}},
        {"class": "ScrollView", "frame": [0, 0, 50, 50], "outlet": "knob", "properties": {
            "contentSize": [100, 400], "contentOffset": [0, 20], "clipsToBounds": false}}]})");
    const InterfaceLoadResult r = loadInterfaceText(json, "Types.json", &owner);
    // Stops on a failed load, since button1 would then be empty and is dereferenced next.
    ASSERT_TRUE(r.ok()) << r.error;
    Button& b = *owner.button1;
    EXPECT_EQ(b.style(), ButtonStyle::Custom);
    EXPECT_EQ(b.title(ControlState::Normal), "A");
    EXPECT_EQ(b.title(ControlState::Selected), "B");
    // The button is disabled and selected at once. It has no title for disabled, so the selected
    // title "B" is used before the normal "A".
    EXPECT_EQ(b.currentTitle(), "B");
    // The fourth number of a color in the file is its alpha, here 0.5.
    EXPECT_EQ(b.titleColor(ControlState::Highlighted), Color::rgb(1, 0, 0, 0.5f));
    EXPECT_EQ(b.titleAlignment(), TextAlignment::Right);
    EXPECT_FALSE(b.isEnabled());
    EXPECT_TRUE(b.isSelected());
    EXPECT_FLOAT_EQ(b.alpha(), 0.5f);
    EXPECT_TRUE(b.isHidden());
    // The file name leads to no image, yet the load as a whole still succeeds; the background is
    // simply not set.
    EXPECT_EQ(b.backgroundImage(), nullptr) << "a missing image is left out";
    // The knob outlet is declared with a wider type than ScrollView, so a cast is needed to reach
    // the scroll properties.
    auto* scroll = dynamic_cast<ScrollView*>(owner.knob.get());
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->contentSize(), Size(100, 400));
    // With content 400 high in a view 50 high, the offset can go up to 350, so 20 is in range and
    // arrives unchanged.
    EXPECT_EQ(scroll->contentOffset(), Point(0, 20));
    EXPECT_FALSE(scroll->clipsToBounds());
}

}  // namespace
}  // namespace orvo::ui
