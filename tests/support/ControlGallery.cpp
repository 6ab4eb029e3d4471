// The control gallery: a grid of cells, one control in one state per cell.
#include "support/ControlGallery.h"

#include <cmath>
#include <string>

#include "platform/ui/DrawContext.h"
#include "platform/ui/Image.h"

namespace orvo::test {
namespace {

using namespace orvo::ui;

// A made image of a size in points at the window's pixel scale: a plate with a stripe (the look
// of button artwork, which is drawn for the size it is shown at).
ImagePtr plateImage(Size size, float scale, Color color) {
    // Size and colour are captured by value, so the drawing does not depend on this call's
    // arguments. The stripe is filled second and lies over the top third: on a plate 48 points
    // high it covers the first 16.
    return Image::drawn(size, scale, [size, color](DrawContext& ctx) {
        ctx.setFillColor(color);
        ctx.fillRect(Rect{0, 0, size.width, size.height});
        ctx.setFillColor(Color::white(0.35f));
        ctx.fillRect(Rect{0, 0, size.width, size.height / 3.0f});
    });
}

// Four by four squares of 8 points fill the 32-point image exactly. The parity of x + y picks the
// colour: (0, 0) is red, (1, 0) blue, (1, 1) red again.
ImagePtr checkerImage() {
    return Image::drawn(Size{32, 32}, 2.0f, [](DrawContext& ctx) {
        for (int y = 0; y < 4; ++y) {
            for (int x = 0; x < 4; ++x) {
                ctx.setFillColor((x + y) % 2 == 0 ? Color::rgb(0.9f, 0.3f, 0.2f) : Color::rgb(0.2f, 0.3f, 0.9f));
                ctx.fillRect(Rect{x * 8.0f, y * 8.0f, 8.0f, 8.0f});
            }
        }
    });
}

// Divides the window into 4 columns and 8 rows and adds controls to the root. It holds only a
// reference to the root, which must outlive it.
class Grid {
public:
    Grid(View& root, Size window) : root_(root), cellW_(window.width / 4.0f), cellH_(window.height / 8.0f) {}
    // The frame of cell (column, row), inset a little, on whole points (as screens lay out).
    Rect cell(int column, int row, int spanColumns = 1, int spanRows = 1) const {
        // The margin comes from the cell height and is used on both axes, so gaps are equal in
        // width and height. In a 640 by 480 window a cell is 160 by 60 and the margin 6: cell(1,
        // 2) starts at (166, 126) and measures 148 by 48. A span also takes in the margins between
        // its cells: 2 by 2 gives 308 by 108.
        const float m = std::round(cellH_ * 0.1f);
        return Rect{std::round(column * cellW_ + m), std::round(row * cellH_ + m), std::round(spanColumns * cellW_ - 2 * m),
                    std::round(spanRows * cellH_ - 2 * m)};
    }
    template <class T>
    std::shared_ptr<T> put(std::shared_ptr<T> view) {
        // Returns the view under its own type, so the caller can go on setting it up after it has
        // joined the tree.
        root_.addSubview(view);
        return view;
    }
    // Text scales with the window: a row of 60 points gives 18-point type.
    float fontSize() const { return cellH_ * 0.3f; }

private:
    View& root_;
    float cellW_, cellH_;
};

std::shared_ptr<Button> button(Grid& g, int c, int r, const std::string& title, ButtonStyle style = ButtonStyle::Rounded) {
    auto b = g.put(std::make_shared<Button>(g.cell(c, r), style));
    b->setTitle(title);
    b->setTitleFont(Font::boldSystem(g.fontSize()));
    return b;
}

std::shared_ptr<Label> label(Grid& g, int c, int r, const std::string& text, TextAlignment a) {
    auto l = g.put(std::make_shared<Label>(g.cell(c, r)));
    l->setText(text);
    l->setTextAlignment(a);
    l->setTextColor(Color::white());
    l->setFont(Font::named("Arial", g.fontSize()));
    return l;
}

std::shared_ptr<TextField> field(Grid& g, int c, int r, TextBorderStyle border, const std::string& text) {
    auto f = g.put(std::make_shared<TextField>(g.cell(c, r)));
    f->setBorderStyle(border);
    f->setFont(Font::named("Arial-BoldMT", g.fontSize()));
    f->setPlaceholder("Name");
    f->setText(text);
    // Without a border the text stands directly on the dark page, so it is made white; the
    // bordered styles keep the field's own text colour.
    if (border == TextBorderStyle::None) f->setTextColor(Color::white());
    return f;
}

}  // namespace

// Builds the page row by row from the top and gives back the root and the controls that tests need
// to reach. The other controls have no handle in the result and stay alive only through the view
// tree.
ControlGallery ControlGallery::build(Window& window, float imageScale) {
    ControlGallery g;
    // The page's colour is the window's: where no control draws, it shows.
    g.root = std::make_shared<View>(window.bounds());
    window.setBackgroundColor(Color::rgb(0.18f, 0.20f, 0.26f));
    window.addSubview(g.root);
    // Cells are computed from the window's size but used as frames inside the root; the two agree
    // because the root was given the window's bounds.
    Grid grid(*g.root, window.size());

    // Row 0-1: rounded buttons in each state; image buttons in each state.
    g.roundedNormal = button(grid, 0, 0, "Normal");
    g.roundedHeld = button(grid, 1, 0, "Held");
    g.roundedHeld->setHighlighted(true);
    auto selected = button(grid, 2, 0, "Selected");
    selected->setSelected(true);
    g.roundedDisabled = button(grid, 3, 0, "Disabled");
    g.roundedDisabled->setEnabled(false);

    // A cell's size depends on its span, not on its column or row, so images made for cell (0, 1)
    // fit all four buttons of this row.
    const Size plateSize = grid.cell(0, 1).size;
    const ImagePtr plate = plateImage(plateSize, imageScale, Color::rgb(0.85f, 0.55f, 0.1f));
    const ImagePtr lit = plateImage(plateSize, imageScale, Color::rgb(0.2f, 0.75f, 0.3f));
    g.imageNormal = button(grid, 0, 1, "  Edit", ButtonStyle::Custom);
    g.imageHeld = button(grid, 1, 1, "  Perf", ButtonStyle::Custom);
    auto imageSelected = button(grid, 2, 1, "  Keyb", ButtonStyle::Custom);
    auto imageDisabled = button(grid, 3, 1, "  XY", ButtonStyle::Custom);
    for (const auto& b : {g.imageNormal, g.imageHeld, imageSelected, imageDisabled}) {
        b->setBackgroundImage(plate);
        // Only the selected state gets an image of its own. Held and disabled are given none, so
        // their cells show what Button itself makes of the plain plate.
        b->setBackgroundImage(lit, ControlState::Selected);
        b->setTitleAlignment(TextAlignment::Left);
    }
    g.imageHeld->setHighlighted(true);
    imageSelected->setSelected(true);
    imageDisabled->setEnabled(false);

    // Row 2: touch glow, icon with title, and labels.
    auto glow = button(grid, 0, 2, "Glow", ButtonStyle::Custom);
    glow->setShowsTouchWhenHighlighted(true);
    // The glow needs both settings: the option alone shows nothing until the button is
    // highlighted.
    glow->setHighlighted(true);
    auto icon = button(grid, 1, 2, "Icon");
    icon->setImage(Image::solid(12, 12, Color::rgb(0.8f, 0.1f, 0.1f)));
    label(grid, 2, 2, "Left label", TextAlignment::Left);
    g.centredLabel = label(grid, 3, 2, "Centred", TextAlignment::Center);

    // Row 3: more labels: right, wrapped, shortened, disabled.
    label(grid, 0, 3, "Right", TextAlignment::Right);
    auto wrapped = label(grid, 1, 3, "A label that wraps over two lines", TextAlignment::Left);
    wrapped->setNumberOfLines(2);
    // The smaller type makes room for two lines: with 60-point rows it is 12.6 points, about 25
    // for both lines in a cell 48 high.
    wrapped->setFont(Font::named("Arial", grid.fontSize() * 0.7f));
    label(grid, 2, 3, "A label far too long to fit its cell", TextAlignment::Left);
    auto off = label(grid, 3, 3, "Disabled", TextAlignment::Left);
    off->setEnabled(false);

    // Row 4: text fields: plain, line, bezel, rounded (editing).
    field(grid, 0, 4, TextBorderStyle::None, "Plain");
    field(grid, 1, 4, TextBorderStyle::Line, "");
    auto disabledField = field(grid, 2, 4, TextBorderStyle::Bezel, "Bezel off");
    disabledField->setEnabled(false);
    g.editingField = field(grid, 3, 4, TextBorderStyle::RoundedRect, "Typing");

    // Row 5: progress at 0, 0.5 and 1; an image view.
    auto p0 = grid.put(std::make_shared<ProgressView>(grid.cell(0, 5).insetBy(0, grid.cell(0, 5).height() * 0.35f)));
    // The inset takes 35 percent of the cell height off the top and the bottom, leaving a bar of
    // 30 percent in the middle: 14.4 points of 48.
    g.halfProgress = grid.put(std::make_shared<ProgressView>(grid.cell(1, 5).insetBy(0, grid.cell(1, 5).height() * 0.35f)));
    g.halfProgress->setProgress(0.5f);
    auto p1 = grid.put(std::make_shared<ProgressView>(grid.cell(2, 5).insetBy(0, grid.cell(2, 5).height() * 0.35f)));
    p1->setProgress(1.0f);
    p0->setProgress(0.0f);
    auto image = grid.put(std::make_shared<ImageView>(grid.cell(3, 5), checkerImage()));
    // The square image keeps its shape in the wide cell: in one of 148 by 48 it is shown 48 by 48,
    // with room left at both sides.
    image->setContentMode(ContentMode::AspectFit);

    // Rows 6-7: a log text view scrolled to its end and a scroll view with striped content.
    g.log = grid.put(std::make_shared<TextView>(grid.cell(0, 6, 2, 2)));
    g.log->setFont(Font::named("Arial", grid.fontSize() * 0.6f));
    // Forty lines are far more than the two-row cell can show: at 10.8-point type, a height of 108
    // holds ten at most.
    for (int i = 1; i <= 40; ++i) g.log->appendText("Log line " + std::to_string(i) + ": preparing the engine");
    auto scroll = grid.put(std::make_shared<ScrollView>(grid.cell(2, 6, 2, 2)));
    const Rect sb = scroll->bounds();
    scroll->setContentSize(Size{sb.width(), sb.height() * 3.0f});
    for (int i = 0; i < 12; ++i) {
        // Each stripe is a quarter of the visible height, so twelve of them fill the content of
        // three heights exactly: 12 times 27 is 324 for a view 108 high.
        auto stripe = std::make_shared<View>(Rect{0, i * sb.height() / 4.0f, sb.width(), sb.height() / 4.0f});
        stripe->setBackgroundColor(i % 2 == 0 ? Color::white(0.2f) : Color::white(0.1f));
        scroll->addSubview(stripe);
    }
    // An eighth of the height is half a stripe, so the view starts in the middle of the first one
    // and cuts the fifth in half. This shows both the scrolling and the clipping at the edges.
    scroll->setContentOffset(Point{0, sb.height() / 8.0f});

    // Focus is given last, when the field is already in the window's tree and fully set up.
    g.editingField->becomeFirstResponder();
    return g;
}

// Kept apart from build(), so a test can take the page with or without the alert over it.
std::shared_ptr<AlertView> galleryAlert() {
    return AlertView::make("Orvo WebServer", "Connect via Wi-Fi and open http://orvo.local:8080 in your browser!", "Done",
                           {"Later"});
}

// The file name stands in both the question and the delete title; change the two together.
std::shared_ptr<ActionSheet> gallerySheet() {
    return ActionSheet::make("Do you really want to delete Pad 1.orvopro ?", "Cancel", "Delete Pad 1.orvopro",
                             {"Delete All Files"});
}

}  // namespace orvo::test
