// The row list: layout of the rows, their stripes, selection and renaming.
#include "app/ListView.h"

#include <algorithm>
#include <cmath>

#include "engine/core/SaturatingIndex.h"
#include "platform/ui/DrawContext.h"
#include "platform/ui/Font.h"

namespace orvo::app {

namespace {

// Puts painted stripes and row subviews on one grid of kRowHeight, so a y position divided by that
// height gives the row for both drawing and touches. updateList sizes the view, repairs the
// selection and rebuilds the subviews, in that order. Between setList and updateList the view
// vectors still describe the old list, so the editing methods check a row against the vectors
// before using it.
const ui::Color kSelectedRow = ui::Color::rgb(0.2f, 0.2f, 1.0f, 0.3f);
const ui::Color kEvenRow = ui::Color::rgb(1.0f, 1.0f, 1.0f, 0.2f);
const ui::Color kOddRow = ui::Color::rgb(1.0f, 1.0f, 1.0f, 0.1f);

// Column geometry, in points: the info columns sit at the right, each 10 points wider than its
// text, 5 points apart and 5 from the right edge; the name starts 5 points from the left.
constexpr float kNameLeft = 5.0f;
// Top and height together end at the row's lower edge: 4 + 21 = 25, which is kRowHeight.
constexpr float kNameTop = 4.0f;
constexpr float kNameHeight = 21.0f;
constexpr float kColumnPad = 10.0f;
// The three distances below already include the pads and gaps: 10 + 5 = 15, then 15 + 10 + 5 = 30,
// then 30 + 5 (gap) + 5 (left margin) = 40.
constexpr float kInfo2FromRight = 15.0f;
constexpr float kInfo1FromRight = 30.0f;
constexpr float kNameFromRight = 40.0f;

// The accessors below return references, so a null row needs a string that outlives the call.
const std::string kEmpty;

const std::string& nameOf(const ListItemPtr& item) { return item ? item->name() : kEmpty; }
const std::string& info1Of(const ListItemPtr& item) { return item ? item->info1() : kEmpty; }
const std::string& info2Of(const ListItemPtr& item) { return item ? item->info2() : kEmpty; }

std::shared_ptr<ui::Label> makeInfoLabel(const ui::Rect& frame, const std::string& text, const ui::Font& font) {
    auto label = std::make_shared<ui::Label>(frame);
    label->setFont(font);
    label->setTextColor(ui::Color::white());
    label->setBackgroundColor(ui::Color::clear());
    label->setText(text);
    return label;
}

}  // namespace

ListView::ListView(const ui::Rect& frame) : KVTView(frame) { awakeFromNib(); }

void ListView::awakeFromNib() {
    // This runs from the constructor and again when an interface file wakes the view, so rows from
    // before are cleared first.
    removeRowViews();
    selIdx_ = 0;
    enabled_ = true;
    // A long list is many screens tall: draw the stripes in sight instead of keeping them all.
    setKeepsDrawing(false);
}

void ListView::setSelIdx(int selIdx) {
    selIdx_ = selIdx;
    setNeedsDisplay();
}

void ListView::removeRowViews() {
    for (const auto& v : nameViews_) v->removeFromSuperview();
    for (const auto& v : info1Views_) v->removeFromSuperview();
    for (const auto& v : info2Views_) v->removeFromSuperview();
    nameViews_.clear();
    info1Views_.clear();
    info2Views_.clear();
}

void ListView::updateList() {
    const int rows = rowCount();
    ui::Rect f = frame();
    // Ten rows need 250 points; in a superview 460 high the view becomes 460, so touches below the
    // last row still reach it.
    float height = rows > 0 ? kRowHeight * static_cast<float>(rows) : kNoListHeight;
    if (superview() != nullptr) height = std::max(height, superview()->bounds().height());
    f.size.height = height;
    setFrame(f);
    // With 5 rows a selection of 7 becomes 4, and so does -1. An empty list gives -1, which
    // selects nothing.
    if (!isRow(selIdx_)) selIdx_ = rows - 1;
    // makeViews only appends, so the old views must go first. It also reads bounds(), so the new
    // frame has to be set before it runs.
    removeRowViews();
    makeViews();
    setNeedsDisplay();
}

void ListView::makeViews() {
    if (list_.empty()) return;
    const ui::Rect b = bounds();
    const ui::Font nameFont = ui::Font::named(kFontName, kNameFontSize);
    const ui::Font infoFont = ui::Font::named(kFontName, kInfoFontSize);
    // The columns fit the first row's infos; longer infos of later rows are shortened.
    const float s1 = ui::textWidth(info1Of(list_.front()), infoFont);
    const float s2 = ui::textWidth(info2Of(list_.front()), infoFont);
    // With a width of 320, s1 = 40 and s2 = 60, info2 starts at 245 and info1 at 190, and the name
    // is 180 wide. The name ends at 185 and info1 at 240, which leaves the 5-point gaps.
    const float info2X = b.x() + b.width() - s2 - kInfo2FromRight;
    const float info1X = b.x() + b.width() - s2 - s1 - kInfo1FromRight;
    const float nameWidth = std::max(0.0f, b.width() - s2 - s1 - kNameFromRight);

    nameViews_.reserve(list_.size());
    info1Views_.reserve(list_.size());
    info2Views_.reserve(list_.size());
    for (size_t r = 0; r < list_.size(); ++r) {
        const float top = b.y() + kRowHeight * static_cast<float>(r);
        auto name =
            std::make_shared<ui::TextField>(ui::Rect(b.x() + kNameLeft, top + kNameTop, nameWidth, kNameHeight));
        name->setFont(nameFont);
        name->setTextColor(ui::Color::white());
        name->setBackgroundColor(ui::Color::clear());
        name->setOpaque(false);
        // Names stay disabled until setSelectedEditable enables the selected one.
        name->setEnabled(false);
        name->setAutocorrection(false);
        name->setAutocapitalization(false);
        name->setEnablesReturnKeyAutomatically(true);
        name->setText(nameOf(list_[r]));
        auto info1 = makeInfoLabel(ui::Rect(info1X, top, s1 + kColumnPad, kRowHeight), info1Of(list_[r]), infoFont);
        auto info2 = makeInfoLabel(ui::Rect(info2X, top, s2 + kColumnPad, kRowHeight), info2Of(list_[r]), infoFont);
        addSubview(name);
        addSubview(info1);
        addSubview(info2);
        nameViews_.push_back(std::move(name));
        info1Views_.push_back(std::move(info1));
        info2Views_.push_back(std::move(info2));
    }
}

void ListView::draw(ui::DrawContext& ctx, const ui::Rect& dirty) {
    if (list_.empty()) return;
    const ui::Rect b = bounds();
    // Only the rows that meet the part being repainted.
    const int first = std::max(0, truncToInt(std::floor((dirty.minY() - b.y()) / kRowHeight)));
    // A dirty part from y = 60 to 130 gives rows 2 to 5. A part wholly below the rows makes first
    // larger than last, so nothing is drawn.
    const int last = std::min(rowCount() - 1, truncToInt(std::floor((dirty.maxY() - b.y()) / kRowHeight)));
    for (int r = first; r <= last; ++r) {
        // The stripe colour follows the row's index in the list, so a partial repaint matches the
        // stripes already on screen.
        ctx.setFillColor(r == selIdx_ ? kSelectedRow : (r % 2 == 0 ? kEvenRow : kOddRow));
        ctx.fillRect(ui::Rect(b.x(), b.y() + kRowHeight * static_cast<float>(r), b.width(), kRowHeight));
    }
}

void ListView::touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) {
    if (enabled_ && !touches.empty()) {
        const ui::Point p = touches.front()->location(this);
        const int r = truncToInt((p.y - bounds().y()) / kRowHeight);
        if (r != selIdx_ && isRow(selIdx_)) endEditing(selIdx_);
        // Ending the edit may let the delegate replace the list, so r is checked only now, against
        // the list as it stands.
        if (isRow(r)) selIdx_ = r;
        setNeedsDisplay();
    }
    KVTView::touchesBegan(touches, event);
}

float ListView::selectName(std::string_view name) {
    for (int r = 0; r < rowCount(); ++r) {
        // Null rows are skipped and never match. A match in row 0 also answers 0, the same as no
        // match.
        if (list_[static_cast<size_t>(r)] && list_[static_cast<size_t>(r)]->name() == name) {
            setSelIdx(r);
            return kRowHeight * static_cast<float>(r);
        }
    }
    return 0.0f;
}

std::optional<std::string> ListView::getSelectedName() const {
    if (!isRow(selIdx_)) return std::nullopt;
    // A selected null row answers an empty name, not nullopt.
    return nameOf(list_[static_cast<size_t>(selIdx_)]);
}

void ListView::setSelectedEditable(ui::TextFieldDelegate* delegate) {
    // The second test covers a list that was replaced or grew before updateList built its fields.
    if (!isRow(selIdx_) || static_cast<size_t>(selIdx_) >= nameViews_.size()) return;
    const ui::TextFieldPtr& field = nameViews_[static_cast<size_t>(selIdx_)];
    field->setEnabled(true);
    // The delegate is attached before the field takes the typing, so it is there from the start of
    // the edit.
    field->setDelegate(delegate);
    field->becomeFirstResponder();
}

void ListView::finishEditSelected() {
    if (isRow(selIdx_)) endEditing(selIdx_);
}

void ListView::endEditing(int row) {
    // Only the built fields count here, because the list may already have a different length.
    if (row < 0 || static_cast<size_t>(row) >= nameViews_.size()) return;
    // A copy: the field's delegate may rebuild the rows (the list refreshed after a rename).
    const ui::TextFieldPtr field = nameViews_[static_cast<size_t>(row)];
    field->resignFirstResponder();
    // Disabling ends the editing even when the delegate asked to keep it.
    field->setEnabled(false);
}

}  // namespace orvo::app
