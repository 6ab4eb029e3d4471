// The synth editor's frame.
#include "app/EditViewController.h"

#include "app/MainView.h"
#include "app/MainViewController.h"
#include "platform/base/OrvoLog.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/controls/Button.h"

namespace orvo::app {

namespace {

// editSectionRow uses the enum value as an index without a search, so a row moved in the table
// would give a section another one's button and title. This stops the build instead.
constexpr bool sectionsInOrder() {
    for (size_t i = 0; i < kEditSections.size(); ++i)
        if (static_cast<size_t>(kEditSections[i].section) != i) return false;
    return true;
}
static_assert(sectionsInOrder(), "kEditSections is indexed by EditSection");

}  // namespace

EditViewController::EditViewController() : BaseViewController("EditView") {
    // Every section starts at its first page; the tablet's left frame shows the effect page in
    // the amplifier's place. Set here rather than on load, so that start pages the main screen
    // sets before the view loads hold.
    viewIdx_.fill(1);
    if (ui::isTablet()) setViewIdx(EditSection::Amp, 2);
}

EditViewController::~EditViewController() = default;

// Each button lands in the slot of its enum value, whatever the row order. An interface file may
// lack some of them, so the code here tests a button for null before using it.
void EditViewController::declareConnections(ui::InterfaceConnections& c) {
    for (const EditSectionRow& row : kEditSections) {
        c.outlet(row.outlet, sectionButtons_[static_cast<size_t>(row.section)]);
        const EditSection s = row.section;
        c.action(row.action, [this, s](ui::Control&) { showSection(s); });
    }
    c.outlet("compareButton", compareButton_);
    c.outlet("saveButton", saveButton_);
    c.outlet("quitButton", quitButton_);
    c.action("compare", [this](ui::Control&) { compare(); });
    c.action("save", [this](ui::Control&) { save(); });
    c.action("quit", [this](ui::Control&) { quit(); });
}

void EditViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    const bool tablet = ui::isTablet();
    // The images must be fetched before showOsc below, which puts them on the buttons.
    buttonImageOn_ = MainViewController::getImage(tablet ? kEditButtonOnTablet : kEditButtonOnPhone);
    buttonImageOff_ = MainViewController::getImage(tablet ? kEditButtonOffTablet : kEditButtonOffPhone);
    for (const EditSectionRow& row : kEditSections) setButtonTitle(row.section);
    if (quitButton_) quitButton_->setBackgroundImage(buttonImageOff_);
    if (!isLeftFrame()) {
        for (const auto& b : sectionButtons_)
            if (b) b->setHidden(true);
        for (const auto* b : {&compareButton_, &saveButton_, &quitButton_})
            if (*b) (*b)->setHidden(true);
    }
    lastBackImageName_.clear();
    // Comes last, when buttons and images are ready. On the first load no page is shown yet, so a
    // phone's Osc index is used as it was set and does not step.
    showOsc();
}

// Null when there is no main view controller or it is of another class; callers have to test for
// it.
MainViewController* EditViewController::main() const { return dynamic_cast<MainViewController*>(mainViewController()); }

BaseViewController* EditViewController::page(const std::string& className) const {
    auto it = pages_.find(className);
    return it != pages_.end() ? it->second.get() : nullptr;
}

// Pages are kept by class name, so a tablet's Mod 1 and Lfo 1, both ModViewController1, are one
// object. A failed attempt is not stored, and the next press tries again. The map owns the page
// and nothing here erases from it, which keeps the plain pointer in lastSubviewController_ valid.
BaseViewController* EditViewController::pageFor(const char* className, const char* interfaceFile) {
    if (BaseViewController* made = page(className)) return made;
    MainViewController* m = main();
    std::shared_ptr<BaseViewController> p = m != nullptr ? m->makeScreen(className, interfaceFile) : nullptr;
    if (!p) {
        OrvoLog("EditViewController: no page %s to show", className);
        return nullptr;
    }
    BaseViewController* raw = p.get();
    pages_.emplace(className, std::move(p));
    return raw;
}

bool EditViewController::showsPageOf(EditSection section) const {
    // Needed because page() gives null for a class not made yet, which would match a null last
    // page and make the section look shown.
    if (lastSubviewController_ == nullptr) return false;
    for (const EditPage& row : kEditPages)
        if (row.section == section && page(row.className) == lastSubviewController_) return true;
    return false;
}

// Marks the button, passes the press on to the right frame, picks the index, then swaps background
// and page. The index belongs to the section and is kept, so coming back to a section shows the
// page it was left at.
void EditViewController::showSection(EditSection section) {
    const bool tablet = ui::isTablet();
    if (!tablet && editSectionRow(section).tabletOnly) return;
    view();  // loading shows the first page; the press follows
    for (const EditSectionRow& row : kEditSections)
        if (ui::Button* b = sectionButton(row.section))
            b->setBackgroundImage(row.section == section ? buttonImageOn_ : buttonImageOff_);
    // A phone's save page lights this button and belongs to no section, so it is put out here.
    if (saveButton_) saveButton_->setBackgroundImage(buttonImageOff_);

    MainViewController* m = main();
    if (tablet && isLeftFrame() && m != nullptr) {
        m->removeLastView();
        // The right frame may not be there yet (while the main screen loads).
        auto* right = dynamic_cast<EditViewController*>(m->editViewController2());
        // The forwarding ends after one hop: the right frame is not a left frame and skips this
        // block.
        if (right != nullptr && right != this) right->showSection(section);
    }
    int32_t& idx = viewIdx_[static_cast<size_t>(section)];
    // Steps only if the section is already on show: on a phone Osc goes 1, 2, 1, while a press
    // coming from another section or the save page shows the stored index. idx refers into
    // viewIdx_, so the title and the table lookup below see the new number.
    if (!tablet && showsPageOf(section)) idx = idx >= editPageCount(section) ? 1 : idx + 1;
    setButtonTitle(section);

    const EditPage* row = findEditPage(section, idx);
    if (row == nullptr) OrvoLog("EditViewController: section %d has no page %d", static_cast<int>(section), idx);
    // Without a table row the page shown goes away and the background stays; with a row whose page
    // cannot be made, the background still changes.
    BaseViewController* p = row != nullptr ? pageFor(row->className, row->interfaceFile) : nullptr;
    if (row != nullptr) {
        const char* back = tablet ? row->tabletBack : row->phoneBack;
        setBackImage(back != nullptr ? back : "");
    }
    view()->setNeedsDisplay();
    showSubview(p);
}

// A phone row without a title leaves the button's text as it is.
void EditViewController::setButtonTitle(EditSection section) {
    ui::Button* b = sectionButton(section);
    if (b == nullptr) return;
    if (ui::isTablet()) {
        b->setTitle(editSectionRow(section).tabletTitle);
    } else if (const EditPage* row = findEditPage(section, viewIdx(section));
               row != nullptr && row->phoneTitle != nullptr) {
        b->setTitle(row->phoneTitle);
    }
}

void EditViewController::setBackImage(const std::string& name) {
    // showLast passes this very string in; assigning a std::string to itself keeps its content, so
    // name still holds below. An empty name is remembered too, but the image on show stays.
    lastBackImageName_ = name;
    if (name.empty()) return;
    ui::ImagePtr image = MainViewController::getImage(name);
    MainView* shownOn = nullptr;
    if (ui::isTablet())
        shownOn = dynamic_cast<MainView*>(view().get());
    else if (MainViewController* m = main())
        shownOn = m->mainView();
    if (shownOn != nullptr) shownOn->setBackImage(std::move(image));
}

void EditViewController::showSubview(BaseViewController* p) {
    const std::shared_ptr<ui::View>& frameView = view();
    // Asking isViewLoaded first avoids loading a view only to take it out. A page shown again is
    // not removed.
    if (lastSubviewController_ != nullptr && lastSubviewController_ != p && lastSubviewController_->isViewLoaded())
        lastSubviewController_->view()->removeFromSuperview();
    if (p != nullptr) {
        const std::shared_ptr<ui::View>& v = p->view();
        ui::Rect f = v->frame();
        // Only the height at which the page sits is set; its x and size stay as its interface file
        // made them.
        f.origin.y = ui::isTablet() ? 0.0f : kPhonePageTop;
        v->setFrame(f);
        // Under the buttons, should a page reach into their row.
        frameView->insertSubview(v, 0);
    }
    // A tablet frame sits in the main view: on top of it.
    if (ui::View* parent = frameView->superview(); ui::isTablet() && parent != nullptr)
        parent->bringSubviewToFront(frameView.get());
    // Has to be stored before the update, which refreshes the page found in this member; the other
    // way round the old page would be reloaded and the new one left stale.
    lastSubviewController_ = p;
    updateGuiFromParams();
}

// The background is set again as well, since on a phone it lies in the main view, which the editor
// does not own.
void EditViewController::showLast() {
    setBackImage(lastBackImageName_);
    showSubview(lastSubviewController_);
}

void EditViewController::updateCompareButton() {
    const MainViewController* m = main();
    if (compareButton_)
        compareButton_->setBackgroundImage(m != nullptr && m->inCompare() ? buttonImageOn_ : buttonImageOff_);
}

// view() loads the view when there is none, so the check keeps a mere refresh from building the
// editor.
void EditViewController::updateGuiFromParams() {
    if (lastSubviewController_ != nullptr) lastSubviewController_->updateGuiFromParams();
    updateCompareButton();
    if (isViewLoaded()) view()->setNeedsDisplay();
}

void EditViewController::compare() {
    if (MainViewController* m = main()) m->compare(nullptr);
    // Read only after the main screen has switched, or the button would show the state before the
    // press.
    updateCompareButton();
}

void EditViewController::quit() {
    if (MainViewController* m = main()) m->showPerformView(nullptr);
}

void EditViewController::showSavePage(std::optional<std::string> defaultName) {
    const bool tablet = ui::isTablet();
    view();  // loading shows the first page; the save page follows
    // Only a phone moves the highlight to the save button; on a tablet the section's button stays
    // lit. The section indices are untouched, so the next section press returns to its page.
    if (!tablet) {
        for (const auto& b : sectionButtons_)
            if (b) b->setBackgroundImage(buttonImageOff_);
        if (saveButton_) saveButton_->setBackgroundImage(buttonImageOn_);
    }
    // Has to be read before pageFor, which stores the page and would make this true every time.
    const bool made = page(kSavePageClass) != nullptr;
    BaseViewController* p = pageFor(kSavePageClass, kSavePageFile);
    // A page made just now marks the current program as it loads.
    if (p != nullptr && made) p->reload();
    // Set on every showing, also with no name, so that a name from an earlier saveName is not
    // offered again by a plain save.
    if (p != nullptr) p->setDefaultName(std::move(defaultName));
    setBackImage(tablet ? kSavePageTabletBack : kSavePagePhoneBack);
    view()->setNeedsDisplay();
    showSubview(p);
}

void EditViewController::save() { showSavePage(std::nullopt); }

void EditViewController::saveName(const std::string& name) { showSavePage(name); }

}  // namespace orvo::app
