// The synth editor's frame on a prepared main screen, with small fake pages registered under the
// page classes: the phone's stepping through a section's pages and its titles, the tablet's
// pairs of pages in its two frames, compare, quit, pages that cannot be shown, and pictures.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "MainScreenRig.h"
#include "app/EditViewController.h"
#include "app/KeyboardView.h"
#include "app/MainView.h"
#include "app/ViewRegistration.h"
#include "platform/ui/Bitmap.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "platform/ui/controls/Label.h"
#include "support/UiControlsTestSupport.h"

namespace orvo::app {
namespace {

// A page of the table: a tinted view of the page size with its class name, counting its reloads.
class FakePage : public BaseViewController {
public:
    explicit FakePage(std::string name) : name(std::move(name)) {}
    void loadView() override {
        const ui::Rect frame = ui::isTablet() ? ui::Rect{0, 0, 496, 160} : ui::Rect{0, 0, 480, 200};
        auto v = std::make_shared<ui::View>(frame);
        auto label = std::make_shared<ui::Label>(ui::Rect{16, 16, 300, 24});
        label->setText(name);
        label->setTextColor(ui::Color{1.0f, 1.0f, 1.0f, 1.0f});
        v->addSubview(label);
        setView(v);
    }
    void updateGuiFromParams() override { ++reloads; }
    std::string name;
    int reloads = 0;
};

// The save page: what the frame tells it.
class FakeSavePage : public FakePage {
public:
    FakeSavePage() : FakePage(kSavePageClass) {}
    void reload() override { ++reloadCount; }
    void setDefaultName(std::optional<std::string> name) override { defaultName = std::move(name); }
    int reloadCount = 0;
    std::optional<std::string> defaultName = "not set";
};

// Every page class of the table, and the save page, registered as fake pages while the object
// lives.
struct FakePages {
    FakePages() { add(ui::InterfaceRegistry::shared()); }
    static void add(ui::InterfaceRegistry& registry) {
        for (const EditPage& p : kEditPages) {
            const std::string name = p.className;
            registry.registerController(
                name, [name]() -> std::shared_ptr<ui::ViewController> { return std::make_shared<FakePage>(name); });
        }
        registry.registerController<FakeSavePage>(kSavePageClass);
    }
    ~FakePages() {
        for (const EditPage& p : kEditPages) ui::InterfaceRegistry::shared().registerController(p.className, nullptr);
        ui::InterfaceRegistry::shared().registerController(kSavePageClass, nullptr);
    }
};

// A prepared main screen with the fake pages; on a phone the editor is shown.
struct EditorRig : FakePages, MainScreenRig {
    // The fake pages replace the real ones after the application has registered its classes.
    explicit EditorRig(ui::Idiom idiom, float scale = 1.0f)
        : MainScreenRig(idiom, 1000, nullptr, scale, &FakePages::add) {
        if (idiom == ui::Idiom::Phone) main->showEditView(nullptr);
    }
    EditViewController* left() const { return dynamic_cast<EditViewController*>(main->editViewController()); }
    EditViewController* right() const { return dynamic_cast<EditViewController*>(main->editViewController2()); }
    static std::string shown(const EditViewController* frame) {
        const auto* p = frame != nullptr ? dynamic_cast<FakePage*>(frame->lastSubviewController()) : nullptr;
        return p != nullptr ? p->name : "";
    }
    static bool litSection(const EditViewController& frame, EditSection s) {
        ui::Button* b = frame.sectionButton(s);
        return b != nullptr && b->backgroundImage() == frame.buttonImageOn();
    }
};

// ---- the phone

TEST(EditorFramePhone, SectionPressesStepThroughTheSectionsPages) {
    EditorRig rig(ui::Idiom::Phone);
    EditViewController* editor = rig.left();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(rig.main->lastViewController(), editor);
    EXPECT_EQ(EditorRig::shown(editor), "OscViewController1") << "the editor opens on the first oscillator page";
    struct Step {
        EditSection press;
        const char* page;
        const char* title;  // the pressed button's
    };
    const Step steps[] = {
        {EditSection::Amp, "AmpViewController", "  Amp1"},  // from another section: not advanced
        {EditSection::Osc, "OscViewController1", "  Osc1"},
        {EditSection::Osc, "OscViewController2", "  Osc2"},
        {EditSection::Osc, "OscViewController1", "  Osc1"},
        {EditSection::Filter, "FilterViewController1", "  Filt1"},
        {EditSection::Filter, "FilterViewController2", "  Filt2"},
        {EditSection::Amp, "AmpViewController", "  Amp1"},
        {EditSection::Amp, "EffectViewController1", "  Eff1"},
        {EditSection::Amp, "EffectDigiViewController", "  Eff2"},
        {EditSection::Amp, "AmpViewController", "  Amp1"},
        {EditSection::Mod, "ModViewController1", "  Mod1"},
        {EditSection::Mod, "ModViewController2", "  Mod2"},
        {EditSection::Amp, "AmpViewController", "  Amp1"},
        {EditSection::Mod, "ModViewController2", "  Mod2"},  // the stored index, not advanced
        {EditSection::Mod, "ModViewController3", "  Mod3"},
        {EditSection::Mod, "ModViewController4", "  Mod4"},
        {EditSection::Mod, "MatrixViewController", "  Matrix"},
        {EditSection::Mod, "ModViewController1", "  Mod1"},
        {EditSection::Lfo, "ModViewController1", "  Mod1"},  // no LFO section on a phone: nothing changes
        {EditSection::Env, "ModViewController1", "  Mod1"},
    };
    int n = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE("step " + std::to_string(++n));
        editor->showSection(step.press);
        EXPECT_EQ(EditorRig::shown(editor), step.page);
        const bool tabletOnly = editSectionRow(step.press).tabletOnly;
        const EditSection titled = tabletOnly ? EditSection::Mod : step.press;
        ASSERT_NE(editor->sectionButton(titled), nullptr);
        if (tabletOnly) {
            EXPECT_EQ(editor->sectionButton(step.press), nullptr);
        }
        EXPECT_EQ(editor->sectionButton(titled)->title(), step.title);
        for (const EditSectionRow& row : kEditSections)
            if (editor->sectionButton(row.section) != nullptr) {
                EXPECT_EQ(EditorRig::litSection(*editor, row.section), row.section == titled) << row.outlet;
            }
        // The page is the only one in the frame, under the button row; the main view shows its background.
        BaseViewController* page = editor->lastSubviewController();
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(page->view()->superview(), editor->view().get());
        EXPECT_FLOAT_EQ(page->view()->frame().origin.y, EditViewController::kPhonePageTop);
        const EditPage* row = nullptr;
        for (const EditPage& p : kEditPages)
            if (p.className == std::string(step.page) && p.phoneBack != nullptr) row = row != nullptr ? row : &p;
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(editor->lastBackImageName(), row->phoneBack);
        EXPECT_EQ(rig.main->mainView()->backImage(), MainViewController::getImage(row->phoneBack));
    }
    // Each page was made once: a page of a class is the same object on every visit.
    EXPECT_EQ(editor->page("ModViewController1"), editor->lastSubviewController());
}

TEST(EditorFramePhone, QuitReturnsToThePerformancePageAndTheEditorComesBackWhereItWas) {
    EditorRig rig(ui::Idiom::Phone);
    EditViewController* editor = rig.left();
    ASSERT_NE(editor, nullptr);
    EXPECT_TRUE(rig.onScreen(editor->view().get()));
    EXPECT_FALSE(rig.onScreen(rig.main->menuButton(1)));
    KeyboardView* keys = rig.main->keysView();
    EXPECT_TRUE(rig.onScreen(keys));
    EXPECT_FLOAT_EQ(keys->frame().size.height, MainViewController::kPhoneEditKeysHeight);
    // The buttons of the interface file act on touch down.
    const auto touch = [&](ui::Button* b) {
        ASSERT_NE(b, nullptr);
        rig.ui.down(test::UiHarness::centerOf(*b));
        rig.ui.up(test::UiHarness::centerOf(*b));
        rig.ui.now += 1.0;
    };
    touch(editor->sectionButton(EditSection::Filter));
    touch(editor->sectionButton(EditSection::Filter));
    BaseViewController* filter2 = editor->lastSubviewController();
    EXPECT_EQ(EditorRig::shown(editor), "FilterViewController2");

    touch(editor->quitButton());
    EXPECT_EQ(rig.main->lastViewController(), rig.main->screen(Screen::Perform));
    EXPECT_FALSE(rig.onScreen(editor->view().get()));
    EXPECT_TRUE(rig.onScreen(rig.main->menuButton(1)));
    EXPECT_TRUE(rig.lit(MenuRole::Perform));
    EXPECT_EQ(rig.main->mainView()->backImage(), MainViewController::getImage(kBackImages[0].phone));

    rig.main->showEditView(nullptr);
    EXPECT_EQ(editor->lastSubviewController(), filter2);
    EXPECT_EQ(filter2->view()->superview(), editor->view().get());
    EXPECT_EQ(rig.main->mainView()->backImage(), MainViewController::getImage("back_filter2.png"));
    EXPECT_EQ(editor->sectionButton(EditSection::Filter)->title(), "  Filt2");
}

// ---- both idioms

class EditorFrameIdioms : public ::testing::TestWithParam<ui::Idiom> {};

TEST_P(EditorFrameIdioms, CompareButtonFollowsTheMainScreensCompareState) {
    EditorRig rig(GetParam());
    EditViewController* editor = rig.left();
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(editor->compareButton(), nullptr);
    const auto comparing = [&] { return editor->compareButton()->backgroundImage() == editor->buttonImageOn(); };
    EXPECT_FALSE(comparing());
    const AudioParamAddress cutoff{15, 0, 0};
    const float stored = rig.rack.getParam(cutoff);
    rig.rack.setParam(cutoff, stored > 0.5f ? 0.1f : 0.9f);
    editor->compare();
    EXPECT_TRUE(rig.main->inCompare());
    EXPECT_FLOAT_EQ(rig.rack.getParam(cutoff), stored) << "the stored program sounds";
    EXPECT_TRUE(comparing());
    // The main screen's own compare button switches back: the editor's follows.
    rig.main->compare(nullptr);
    EXPECT_FALSE(rig.main->inCompare());
    EXPECT_FALSE(comparing());
    editor->compare();
    rig.main->setCurrentPrgIdx(3);  // another program ends the comparison
    rig.main->updateController();
    EXPECT_FALSE(comparing());
}

// Save shows the save page in the frame (the tablet's side panel through the main screen's Save),
// made once and reloaded on later showings, with the name offered or none.
TEST_P(EditorFrameIdioms, SaveShowsTheSavePage) {
    EditorRig rig(GetParam());
    const bool tablet = GetParam() == ui::Idiom::Tablet;
    EditViewController* frame = tablet ? rig.right() : rig.left();
    ASSERT_NE(frame, nullptr);
    if (tablet)
        rig.main->showSaveView(nullptr);
    else
        frame->save();
    auto* page = dynamic_cast<FakeSavePage*>(frame->lastSubviewController());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->view()->superview(), frame->view().get());
    EXPECT_EQ(frame->lastBackImageName(), tablet ? kSavePageTabletBack : kSavePagePhoneBack);
    EXPECT_EQ(page->reloadCount, 0) << "a page made just now marks the program as it loads";
    EXPECT_EQ(page->defaultName, std::nullopt);
    if (!tablet) {
        EXPECT_EQ(frame->saveButton()->backgroundImage(), frame->buttonImageOn());
        EXPECT_FALSE(EditorRig::litSection(*frame, EditSection::Osc));
    }
    rig.left()->showFilter();
    EXPECT_NE(frame->lastSubviewController(), page);
    if (!tablet) {
        EXPECT_NE(frame->saveButton()->backgroundImage(), frame->buttonImageOn());
    }
    frame->saveName("Lead");
    EXPECT_EQ(frame->lastSubviewController(), page) << "one save page, kept";
    EXPECT_EQ(page->reloadCount, 1);
    EXPECT_EQ(page->defaultName, "Lead");
    frame->save();
    EXPECT_EQ(page->reloadCount, 2);
    EXPECT_EQ(page->defaultName, std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(Idioms, EditorFrameIdioms, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             return std::string(ui::idiomName(info.param));
                         });

// ---- the tablet

TEST(EditorFrameTablet, EachSectionShowsItsPairOfPages) {
    EditorRig rig(ui::Idiom::Tablet);
    EditViewController* left = rig.left();
    EditViewController* right = rig.right();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    EXPECT_TRUE(left->isLeftFrame());
    EXPECT_FALSE(right->isLeftFrame());
    EXPECT_EQ(left->view()->frame(), MainViewController::kTabletEditorFrame);
    EXPECT_EQ(right->view()->frame(), MainViewController::kTabletEditorFrame2);
    // A page larger than its place (an interface file that fails gives one of the window's size)
    // never draws over the neighbouring frame or panels.
    EXPECT_TRUE(left->view()->clipsToBounds() && right->view()->clipsToBounds());
    // The start layout: the oscillator pages, the sound browser's place in the side panel.
    EXPECT_EQ(EditorRig::shown(left), "OscViewController1");
    EXPECT_EQ(EditorRig::shown(right), "OscViewController2");
    struct Pair {
        EditSection press;
        const char* left;
        const char* right;
        const char* title;
    };
    const Pair pairs[] = {
        {EditSection::Filter, "FilterViewController1", "FilterViewController2", "  Filt"},
        {EditSection::Amp, "EffectViewController1", "EffectDigiViewController", "  Eff"},
        {EditSection::Mod, "ModViewController4", "MatrixViewController", "  Mod"},
        {EditSection::Lfo, "ModViewController1", "ModViewController2", "  Lfo"},
        {EditSection::Env, "EnvViewController", "ModViewController3", "  Env"},
        {EditSection::Osc, "OscViewController1", "OscViewController2", "  Osc"},
        {EditSection::Osc, "OscViewController1", "OscViewController2", "  Osc"},  // a tablet never steps
    };
    for (const Pair& p : pairs) {
        SCOPED_TRACE(p.title);
        left->showSection(p.press);
        EXPECT_EQ(EditorRig::shown(left), p.left);
        EXPECT_EQ(EditorRig::shown(right), p.right);
        EXPECT_EQ(left->sectionButton(p.press)->title(), p.title);
        for (const EditSectionRow& row : kEditSections)
            EXPECT_EQ(EditorRig::litSection(*left, row.section), row.section == p.press) << row.outlet;
        // Both frames are on the screen with their pages at their tops, each on its background.
        EXPECT_TRUE(rig.onScreen(left->view().get()));
        EXPECT_TRUE(rig.onScreen(right->view().get()));
        EXPECT_EQ(rig.main->lastViewController(), nullptr);
        for (EditViewController* frame : {left, right}) {
            BaseViewController* page = frame->lastSubviewController();
            ASSERT_NE(page, nullptr);
            EXPECT_EQ(page->view()->superview(), frame->view().get());
            EXPECT_FLOAT_EQ(page->view()->frame().origin.y, 0.0f);
            const auto* back = dynamic_cast<MainView*>(frame->view().get());
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(back->backImage(), MainViewController::getImage(frame->lastBackImageName()));
        }
    }
    // The right frame's buttons give way to the left frame's row.
    EXPECT_TRUE(right->sectionButton(EditSection::Osc)->isHidden());
    EXPECT_FALSE(left->sectionButton(EditSection::Env)->isHidden());
}

TEST(EditorFrameTablet, TheRightFrameNeverForwards) {
    EditorRig rig(ui::Idiom::Tablet);
    EditViewController* left = rig.left();
    EditViewController* right = rig.right();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    // A screen in the side panel: the right frame is off the screen.
    struct SidePanel : BaseViewController {
        void loadView() override { setView(std::make_shared<ui::View>(ui::Rect{0, 0, 496, 200})); }
    };
    ui::InterfaceRegistry::shared().registerController<SidePanel>("SettingsViewController");
    rig.main->showSettingsView(nullptr);
    BaseViewController* settings = rig.main->lastViewController();
    ASSERT_NE(settings, nullptr);
    EXPECT_FALSE(rig.onScreen(right->view().get()));

    right->showSection(EditSection::Filter);
    EXPECT_EQ(EditorRig::shown(right), "FilterViewController2");
    EXPECT_EQ(EditorRig::shown(left), "OscViewController1");
    EXPECT_EQ(rig.main->lastViewController(), settings) << "the right frame leaves the side panel alone";
    EXPECT_TRUE(rig.onScreen(settings->view().get()));

    // The left frame's press takes the side panel back for the right frame.
    left->showSection(EditSection::Mod);
    EXPECT_EQ(rig.main->lastViewController(), nullptr);
    EXPECT_FALSE(rig.onScreen(settings->view().get()));
    EXPECT_TRUE(rig.onScreen(right->view().get()));
    EXPECT_EQ(EditorRig::shown(right), "MatrixViewController");
    ui::InterfaceRegistry::shared().registerController("SettingsViewController", nullptr);
}

// An index outside the table or a class not registered shows no page; the next good press shows one.
TEST(EditorFrameTablet, PagesThatCannotBeShownShowNothing) {
    EditorRig rig(ui::Idiom::Tablet);
    EditViewController* left = rig.left();
    EditViewController* right = rig.right();
    ASSERT_NE(left, nullptr);
    ASSERT_NE(right, nullptr);
    BaseViewController* osc2 = right->lastSubviewController();
    ASSERT_NE(osc2, nullptr);

    ui::InterfaceRegistry::shared().registerController("FilterViewController2", nullptr);
    left->showSection(EditSection::Filter);
    EXPECT_EQ(EditorRig::shown(left), "FilterViewController1");
    EXPECT_EQ(right->lastSubviewController(), nullptr);
    EXPECT_EQ(osc2->view()->superview(), nullptr) << "the page shown before goes";

    for (int32_t idx : {0, -1, 6, 1 << 30}) {
        SCOPED_TRACE(idx);
        left->setViewIdx(EditSection::Mod, idx);
        left->showSection(EditSection::Mod);
        EXPECT_EQ(left->lastSubviewController(), nullptr);
        EXPECT_EQ(EditorRig::shown(right), "MatrixViewController");
    }
    left->showLast();  // nothing to bring back
    EXPECT_EQ(left->lastSubviewController(), nullptr);
    left->showSection(EditSection::Osc);
    EXPECT_EQ(EditorRig::shown(left), "OscViewController1");
    EXPECT_EQ(right->lastSubviewController(), osc2);
}

// A frame without a main screen, or a right frame without a left one, shows its pages' places
// empty and never fails.
TEST(EditorFrameTablet, FramesWithoutAMainScreenShowNoPage) {
    test::UiHarness ui(ui::Idiom::Tablet);
    ui::InterfaceRegistry& registry = ui::InterfaceRegistry::shared();
    registerAppBaseClasses(registry);
    registerAppControlsClasses(registry);
    FakePages pages;
    for (std::shared_ptr<EditViewController> frame :
         {std::make_shared<EditViewController>(),
          std::shared_ptr<EditViewController>(std::make_shared<EditViewController2>())}) {
        ui.window.addSubview(frame->view());
        EXPECT_TRUE(frame->loadError().empty()) << frame->loadError();
        for (const EditSectionRow& row : kEditSections) frame->showSection(row.section);
        frame->compare();
        frame->quit();
        frame->showLast();
        EXPECT_EQ(frame->lastSubviewController(), nullptr);
    }
}

// ---- pictures (PNG files under reports/screens/ of the build tree)

class EditorFrameSnapshot : public ::testing::TestWithParam<ui::Idiom> {};

TEST_P(EditorFrameSnapshot, EditorWithItsPages) {
    constexpr float kScale = 2.0f;
    EditorRig rig(GetParam(), kScale);
    EditViewController* editor = rig.left();
    ASSERT_NE(editor, nullptr);
    editor->showSection(EditSection::Filter);
    rig.ui.backend.render(true);
    std::filesystem::create_directories(ORVO_SCREENS_DIR);
    const std::string file = std::string(ORVO_SCREENS_DIR) + "/EditView-" + ui::idiomName(GetParam()) + "@2x.png";
    ASSERT_TRUE(rig.ui.backend.writeSnapshot(file)) << file;
    EXPECT_GT(std::filesystem::file_size(file), 5000u);
    const ui::Bitmap& frame = rig.ui.backend.frame();
    const auto at = [&](ui::Point p) {
        return frame.pixel(static_cast<int>(p.x * kScale), static_cast<int>(p.y * kScale));
    };
    // The lit section button stands out from a plain one; every button has its look.
    const auto centre = [](ui::Button* b) { return test::UiHarness::centerOf(*b) + ui::Point{0.0f, 12.0f}; };
    EXPECT_NE(at(centre(editor->sectionButton(EditSection::Filter))),
              at(centre(editor->sectionButton(EditSection::Osc))));
    for (ui::Button* b : {editor->compareButton(), editor->saveButton(), editor->quitButton()})
        if (b != nullptr) {
            EXPECT_EQ(at(centre(b)), at(centre(editor->sectionButton(EditSection::Osc))));
        }
    // The pages' places show their backgrounds' panels, not the bare stage of the window.
    std::vector<ui::Point> places{{300.0f, 150.0f}};
    if (GetParam() == ui::Idiom::Tablet) places.push_back({900.0f, 150.0f});
    for (ui::Point p : places) {
        const ui::Rgba8 px = at(p);
        EXPECT_GT(px.a, 200) << p.x;
        EXPECT_GT(px.r + px.g + px.b, 30) << p.x;
    }
}

INSTANTIATE_TEST_SUITE_P(Idioms, EditorFrameSnapshot, ::testing::Values(ui::Idiom::Phone, ui::Idiom::Tablet),
                         [](const ::testing::TestParamInfo<ui::Idiom>& info) {
                             return std::string(ui::idiomName(info.param));
                         });

}  // namespace
}  // namespace orvo::app
