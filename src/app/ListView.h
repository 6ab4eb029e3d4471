// The row list of the file screens: rows 25 points high, each a name and two info columns, one
// selected row, and renaming of the selected row's name in place.
//
// How it works: the owner replaces the list and calls updateList, which makes the view as tall
// as its rows (at least as tall as its superview, a scroll view of the screen) and builds one
// text field (the name) and two labels (the infos) per row as subviews. The view itself draws
// only the row stripes, and only those in sight: it keeps no pixels of its own, since a long
// list is far taller than the screen. The columns are measured once, from the first row. A
// selection outside the list (-1, or past the end) means none and is tolerated everywhere.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/KVTView.h"
#include "app/ListItem.h"
#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/TextField.h"

namespace orvo::app {

class ListView : public KVTView, public ui::InterfaceAwake {
public:
    static constexpr float kRowHeight = 25.0f;      // points
    static constexpr float kNoListHeight = 100.0f;  // points, the height without rows
    static constexpr float kNameFontSize = 14.0f;   // points
    static constexpr float kInfoFontSize = 11.0f;   // points
    static constexpr const char* kFontName = "Arial-BoldMT";

    ListView() : ListView(ui::Rect{}) {}
    // Made in code: wakes at once.
    explicit ListView(const ui::Rect& frame);

    // No rows, row 0 selected, touches select.
    void awakeFromNib();
    void awakeFromInterface() override { awakeFromNib(); }

    // The rows in display order; the owner calls updateList after a change. Null rows show
    // empty texts.
    const std::vector<ListItemPtr>& list() const { return list_; }
    void setList(std::vector<ListItemPtr> list) { list_ = std::move(list); }
    int selIdx() const { return selIdx_; }
    // Any value is kept; one outside the list selects nothing.
    void setSelIdx(int selIdx);
    bool isEnabled() const { return enabled_; }
    // Whether touches select rows.
    void setEnabled(bool enabled) { enabled_ = enabled; }

    // Re-lays the list: the height, a valid selection (the last row when it was none) and the
    // row views, then a redraw.
    void updateList();
    // Builds the row views for the present list (nothing without rows).
    void makeViews();

    // Selects the first row named name and answers its top (row x 25); 0 and the selection
    // kept when no row matches.
    float selectName(std::string_view name);
    // The selected row's name; none when nothing is selected.
    std::optional<std::string> getSelectedName() const;
    // Opens the selected row's name for renaming: the field is enabled, gets delegate and takes
    // the typing. Nothing when nothing is selected.
    void setSelectedEditable(ui::TextFieldDelegate* delegate);
    // Ends the renaming of the selected row: its field gives up the typing and is disabled.
    void finishEditSelected();

    // The row views, in row order.
    const std::vector<ui::TextFieldPtr>& nameViews() const { return nameViews_; }
    const std::vector<std::shared_ptr<ui::Label>>& info1Views() const { return info1Views_; }
    const std::vector<std::shared_ptr<ui::Label>>& info2Views() const { return info2Views_; }

    // The stripes of the rows in sight: the selected row bluish, the others alternately lighter.
    void draw(ui::DrawContext& ctx, const ui::Rect& dirty) override;
    // Selects the row under the touch (when enabled); a touch below the rows keeps the
    // selection but ends a renaming of it. The touch goes on to the scroll view for dragging.
    void touchesBegan(const ui::TouchList& touches, const ui::TouchEvent& event) override;

private:
    int rowCount() const { return static_cast<int>(list_.size()); }
    bool isRow(int r) const { return r >= 0 && r < rowCount(); }
    void endEditing(int row);
    void removeRowViews();

    std::vector<ListItemPtr> list_;
    int selIdx_ = 0;
    std::vector<ui::TextFieldPtr> nameViews_;
    std::vector<std::shared_ptr<ui::Label>> info1Views_;
    std::vector<std::shared_ptr<ui::Label>> info2Views_;
    bool enabled_ = true;
};

}  // namespace orvo::app
