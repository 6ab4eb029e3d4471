// The main screen's images: the menu buttons plain and selected, the editor's buttons, and the
// backgrounds of the phone's pages, of the tablet's layouts and of the editor's pages, which frame
// the places of the screens and panels.
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

#include "app/DigiColor.h"
#include "app/EditPages.h"
#include "artwork/Artwork.h"
#include "artwork/ArtworkPaint.h"
#include "platform/ui/controls/ControlDrawing.h"

namespace {

using orvo::app::DigiColor;
using orvo::artwork::fillGradient;
using orvo::artwork::kAccent;
using orvo::artwork::mix;
using orvo::ui::Color;
using orvo::ui::DrawContext;
using orvo::ui::Font;
using orvo::ui::Rect;
using orvo::ui::Size;

// The main screen's places in points (y down), as the interface file "MainView" lays them out:
// every background frames them. A keyboard, and on the phone the eight menu buttons, cover
// their place, which therefore stays plain.
enum class Place {
    PhoneMenuBar,      // eight 60 x 40 menu buttons across
    PhonePlayPage,     // above the keyboard 156 high: performance, keys, XY, recorder
    PhoneBrowsePage,   // above the keyboard 80 high: sound browser, settings, editor pages
    PhoneMediaPage,    // no keyboard: media library, patch list
    TabletTopBar,      // the product name at the left, the menu at the right
    TabletMenu,        // six 80 x 40 menu buttons
    TabletEditor,      // the first editor panel
    TabletEditorPage,  // its page, over the editor's button row
    TabletEditorPage2, // the second editor panel's page, in the screens' place
    TabletEditorRow,   // the editor's buttons under both pages
    TabletScreen,      // the screens, or the second editor panel
    TabletPerform,
    TabletKeys,
    TabletXY,
    TabletKeyboard,
};

struct PlaceFrame {
    Place place;
    Rect frame;
};

constexpr std::array<PlaceFrame, 16> kPlaces{{
    {Place::PhoneMenuBar, {0.0f, 0.0f, 480.0f, 40.0f}},
    {Place::PhonePlayPage, {0.0f, 40.0f, 480.0f, 124.0f}},
    {Place::PhoneBrowsePage, {0.0f, 40.0f, 480.0f, 200.0f}},
    {Place::PhoneMediaPage, {0.0f, 40.0f, 480.0f, 280.0f}},
    {Place::TabletTopBar, {0.0f, 0.0f, 1024.0f, 50.0f}},
    {Place::TabletMenu, {528.0f, 5.0f, 480.0f, 40.0f}},
    {Place::TabletEditor, {0.0f, 50.0f, 528.0f, 200.0f}},
    {Place::TabletEditorPage, {0.0f, 50.0f, 528.0f, 160.0f}},
    {Place::TabletEditorPage2, {528.0f, 50.0f, 496.0f, 160.0f}},
    {Place::TabletEditorRow, {0.0f, 210.0f, 1024.0f, 40.0f}},
    {Place::TabletScreen, {528.0f, 50.0f, 496.0f, 200.0f}},
    {Place::TabletPerform, {0.0f, 250.0f, 440.0f, 318.0f}},
    {Place::TabletKeys, {440.0f, 250.0f, 280.0f, 318.0f}},
    {Place::TabletXY, {720.0f, 250.0f, 304.0f, 318.0f}},
    {Place::TabletKeyboard, {0.0f, 568.0f, 1024.0f, 200.0f}},
}};

constexpr Rect frameOf(Place place) {
    for (const PlaceFrame& p : kPlaces)
        if (p.place == place) return p.frame;
    return {};
}

constexpr Size kPhoneSize{480.0f, 320.0f};
constexpr Size kTabletSize{1024.0f, 768.0f};
constexpr Size kMenuButtonSize{60.0f, 40.0f};
constexpr Size kPhoneEditButtonSize{72.0f, 40.0f};   // "EditView": the section buttons
constexpr Size kTabletEditButtonSize{66.0f, 40.0f};  // "EditView-iPad"

// What a place holds, and so how its panel is dressed.
enum class Look {
    Panel,    // controls on the plain panel
    Wheels,   // the performance panel: two wheels at the left, knobs to the right
    Pad,      // the XY pad
    Display,  // the digital look's display, for the digital controls and lists
};

// Panels stand kGap inside their place, so that neighbours have twice that of stage between them.
constexpr float kGap = 4.0f;
constexpr float kPanelRadius = 6.0f;
constexpr float kContentInset = 7.0f;  // from a panel's face to its wheel wells, pad or display
constexpr Color kBarTop = Color::rgb(0.10f, 0.105f, 0.125f);
constexpr Color kBarBottom = Color::rgb(0.045f, 0.045f, 0.055f);
constexpr Color kPanelRim = Color::rgb(0.28f, 0.30f, 0.35f);
constexpr Color kPanelFaceTop = Color::rgb(0.21f, 0.22f, 0.26f);
constexpr Color kPanelFaceBottom = Color::rgb(0.12f, 0.125f, 0.15f);
constexpr Color kRecess = Color::rgb(0.035f, 0.04f, 0.05f);

// A one-point line across r at y (its top edge), inside r's width.
void fillRow(DrawContext& ctx, const Rect& r, float y, Color color) {
    ctx.setFillColor(color);
    ctx.fillRect(Rect{r.minX(), y, r.width(), 1.0f});
}

// A dark strip for buttons to sit on, with a faint line along its foot.
void paintBar(DrawContext& ctx, const Rect& r) {
    fillGradient(ctx, r, kBarTop, kBarBottom);
    fillRow(ctx, r, r.maxY() - 1.0f, orvo::artwork::kRim.withAlpha(0.45f));
}

// A surface sunk into a panel: dark, shaded from the top, with a light lip along its foot.
void paintRecess(DrawContext& ctx, const Rect& r, float radius) {
    orvo::ui::addRoundedRect(ctx, r.offsetBy(0.0f, 1.0f), radius);
    ctx.setFillColor(Color::white(0.08f));
    ctx.fillPath();
    orvo::ui::drawRoundedPanel(ctx, r, radius, kRecess, Color::black(0.9f));
    ctx.save();
    orvo::ui::addRoundedRect(ctx, r.insetBy(1.0f, 1.0f), radius - 1.0f);
    ctx.clipToPath();
    fillGradient(ctx, Rect{r.minX(), r.minY() + 1.0f, r.width(), 6.0f}, Color::black(0.5f), Color::black(0.0f));
    ctx.restore();
}

// The raised panel of a place, shadowed on the stage; returns its face, where the look goes.
Rect paintPanel(DrawContext& ctx, const Rect& place) {
    const Rect r = place.insetBy(kGap, kGap);
    ctx.save();
    ctx.setShadow(Size{0.0f, 2.0f}, 4.0f, Color::black(0.6f));
    orvo::ui::addRoundedRect(ctx, r, kPanelRadius);
    ctx.setFillColor(kPanelRim);
    ctx.fillPath();
    ctx.restore();
    const Rect face = r.insetBy(1.0f, 1.0f);
    ctx.save();
    orvo::ui::addRoundedRect(ctx, face, kPanelRadius - 1.0f);
    ctx.clipToPath();
    fillGradient(ctx, face, kPanelFaceTop, kPanelFaceBottom);
    fillRow(ctx, face, face.minY(), Color::white(0.07f));
    ctx.restore();
    return face;
}

// Two wheel wells at the left of the face, and a groove that parts them from the knobs.
void paintWheels(DrawContext& ctx, const Rect& face) {
    constexpr float kWellWidth = 36.0f;
    constexpr float kWellGap = 8.0f;
    const Rect pitch{face.minX() + kContentInset, face.minY() + kContentInset, kWellWidth,
                     face.height() - 2.0f * kContentInset};
    const Rect mod = pitch.offsetBy(kWellWidth + kWellGap, 0.0f);
    paintRecess(ctx, pitch, 4.0f);
    paintRecess(ctx, mod, 4.0f);
    const float grooveX = mod.maxX() + kContentInset;
    ctx.setFillColor(Color::black(0.45f));
    ctx.fillRect(Rect{grooveX, pitch.minY(), 1.0f, pitch.height()});
    ctx.setFillColor(Color::white(0.06f));
    ctx.fillRect(Rect{grooveX + 1.0f, pitch.minY(), 1.0f, pitch.height()});
}

// The XY pad: a recess with a faint grid, its centre lines a little stronger.
void paintPad(DrawContext& ctx, const Rect& face) {
    constexpr int kColumns = 8;
    constexpr int kRows = 4;
    const Rect pad = face.insetBy(kContentInset, kContentInset);
    paintRecess(ctx, pad, 4.0f);
    const Rect grid = pad.insetBy(1.0f, 1.0f);
    for (int i = 1; i < kColumns; ++i) {
        ctx.setFillColor(orvo::artwork::kTick.withAlpha(2 * i == kColumns ? 0.30f : 0.10f));
        ctx.fillRect(Rect{std::round(grid.minX() + grid.width() * static_cast<float>(i) / kColumns), grid.minY(), 1.0f,
                          grid.height()});
    }
    for (int i = 1; i < kRows; ++i) {
        ctx.setFillColor(orvo::artwork::kTick.withAlpha(2 * i == kRows ? 0.30f : 0.10f));
        ctx.fillRect(Rect{grid.minX(), std::round(grid.minY() + grid.height() * static_cast<float>(i) / kRows),
                          grid.width(), 1.0f});
    }
}

// The digital look's display: the pale ground of its ink, a little deeper towards the foot,
// behind glass shaded from the top, in a thin ink frame.
void paintDisplay(DrawContext& ctx, const Rect& face) {
    constexpr float kRadius = 3.0f;
    const Rect glass = face.insetBy(kContentInset, kContentInset);
    orvo::ui::addRoundedRect(ctx, glass.offsetBy(0.0f, 1.0f), kRadius);
    ctx.setFillColor(Color::white(0.08f));
    ctx.fillPath();
    ctx.save();
    orvo::ui::addRoundedRect(ctx, glass, kRadius);
    ctx.clipToPath();
    fillGradient(ctx, glass, DigiColor::kBackground, mix(DigiColor::kBackground, DigiColor::kForeground, 0.14f));
    fillGradient(ctx, Rect{glass.minX(), glass.minY(), glass.width(), 5.0f}, DigiColor::kForeground.withAlpha(0.30f),
                 DigiColor::kForeground.withAlpha(0.0f));
    ctx.restore();
    orvo::ui::addRoundedRect(ctx, glass.insetBy(0.5f, 0.5f), kRadius);
    ctx.setStrokeColor(DigiColor::kForeground.withAlpha(0.8f));
    ctx.setLineWidth(1.0f);
    ctx.strokePath();
}

void paintPlace(DrawContext& ctx, const Rect& place, Look look) {
    const Rect face = paintPanel(ctx, place);
    switch (look) {
        case Look::Panel: break;
        case Look::Wheels: paintWheels(ctx, face); break;
        case Look::Pad: paintPad(ctx, face); break;
        case Look::Display: paintDisplay(ctx, face); break;
    }
}

void paintStage(DrawContext& ctx, Size size) {
    fillGradient(ctx, Rect{0.0f, 0.0f, size.width, size.height}, orvo::artwork::kStageTop, orvo::artwork::kStageBottom);
}

// The phone: the menu bar, the page in its look, and the stage where the keyboard goes.
void paintPhone(DrawContext& ctx, Size size, Place page, Look look) {
    paintStage(ctx, size);
    paintBar(ctx, frameOf(Place::PhoneMenuBar));
    paintPlace(ctx, frameOf(page), look);
}

// The tablet's frame of every layout: the top bar with the product name and a tray under the
// menu, and the performance, keys and XY panels as far as the screen leaves them room.
void paintTabletFrame(DrawContext& ctx, Size size, const Rect& screenFrame) {
    paintStage(ctx, size);
    const Rect bar = frameOf(Place::TabletTopBar);
    paintBar(ctx, bar);
    const Font font{orvo::artwork::kTitleFont, 18.0f};
    const float nameX = 16.0f;
    ctx.setFillColor(orvo::artwork::kTitleText);
    const float nameWidth =
        ctx.drawText("OrvoSynth", Rect{nameX, bar.minY(), 200.0f, bar.height()}, font, orvo::ui::TextAlignment::Left);
    ctx.setFillColor(kAccent);
    ctx.fillRect(Rect{nameX, bar.midY() + 12.0f, nameWidth, 2.0f});
    paintRecess(ctx, frameOf(Place::TabletMenu).insetBy(-3.0f, -2.0f), 5.0f);

    for (const auto& [place, look] :
         {std::pair{Place::TabletPerform, Look::Wheels}, std::pair{Place::TabletKeys, Look::Display},
          std::pair{Place::TabletXY, Look::Pad}}) {
        Rect frame = frameOf(place);
        if (frame.intersects(screenFrame)) frame.size.width = screenFrame.minX() - frame.minX();
        // A sliver too narrow for a panel is left to the stage.
        if (frame.width() > 4.0f * kContentInset) paintPlace(ctx, frame, look);
    }
}

// The tablet with the editor panel and a screen in its look.
void paintTablet(DrawContext& ctx, Size size, Place screen, Look screenLook) {
    const Rect screenFrame = frameOf(screen);
    paintTabletFrame(ctx, size, screenFrame);
    paintPlace(ctx, frameOf(Place::TabletEditor), Look::Panel);
    paintPlace(ctx, screenFrame, screenLook);
}

// The tablet with an editor page in both editor panels' places (each panel shows its own part)
// and the bar of the editor's buttons under them.
void paintTabletEditor(DrawContext& ctx, Size size, Look look) {
    paintTabletFrame(ctx, size, frameOf(Place::TabletScreen));
    paintPlace(ctx, frameOf(Place::TabletEditorPage), look);
    paintPlace(ctx, frameOf(Place::TabletEditorPage2), look);
    paintBar(ctx, frameOf(Place::TabletEditorRow));
}

// A plain button's face and rim: the menu's grey, or the editor's blue, which tells its buttons
// from the menu's.
struct ButtonLook {
    Color rim;
    Color faceTop;
    Color faceBottom;
};
constexpr ButtonLook kMenuLook{kPanelRim, kPanelFaceTop, kBarTop};
const ButtonLook kEditLook{mix(kPanelRim, kAccent, 0.35f), mix(kPanelFaceTop, kAccent, 0.22f),
                           mix(kBarTop, kAccent, 0.12f)};

// The menu buttons: rounded a little and plain along their width, since the tablet stretches
// them from 60 to 80 points. The selected one is lit in the accent, with a bright line along
// its foot under a glow, so that it reads at a glance.
void paintMenuButton(DrawContext& ctx, Size size, bool selected, const ButtonLook& plain) {
    constexpr float kRadius = 3.0f;
    const Rect r{1.0f, 1.0f, size.width - 2.0f, size.height - 2.0f};
    orvo::ui::addRoundedRect(ctx, r, kRadius);
    ctx.setFillColor(selected ? kAccent : plain.rim);
    ctx.fillPath();
    const Rect face = r.insetBy(1.0f, 1.0f);
    ctx.save();
    orvo::ui::addRoundedRect(ctx, face, kRadius - 1.0f);
    ctx.clipToPath();
    if (selected) {
        constexpr float kLine = 3.0f;
        constexpr float kGlow = 18.0f;
        fillGradient(ctx, face, mix(kAccent, Color::black(), 0.45f), mix(kAccent, Color::black(), 0.75f));
        fillGradient(ctx, Rect{face.minX(), face.maxY() - kLine - kGlow, face.width(), kGlow}, kAccent.withAlpha(0.0f),
                     kAccent.withAlpha(0.70f));
        ctx.setFillColor(mix(kAccent, Color::white(), 0.35f));
        ctx.fillRect(Rect{face.minX(), face.maxY() - kLine, face.width(), kLine});
        fillRow(ctx, face, face.minY(), Color::white(0.18f));
    } else {
        fillGradient(ctx, face, plain.faceTop, plain.faceBottom);
        fillRow(ctx, face, face.minY(), Color::white(0.10f));
    }
    ctx.restore();
}

using orvo::artwork::ArtworkRegistrar;

struct ButtonImage {
    const char* name;
    Size size;
    bool selected;
    const ButtonLook* look;
};

[[maybe_unused]] const bool kButtonsRegistered = [] {
    const std::array<ButtonImage, 6> buttons{{
        {"menu_button_off.png", kMenuButtonSize, false, &kMenuLook},
        {"menu_button_on.png", kMenuButtonSize, true, &kMenuLook},
        {orvo::app::kEditButtonOffPhone, kPhoneEditButtonSize, false, &kEditLook},
        {orvo::app::kEditButtonOnPhone, kPhoneEditButtonSize, true, &kEditLook},
        {orvo::app::kEditButtonOffTablet, kTabletEditButtonSize, false, &kEditLook},
        {orvo::app::kEditButtonOnTablet, kTabletEditButtonSize, true, &kEditLook},
    }};
    for (const ButtonImage& b : buttons)
        orvo::artwork::ArtworkRegistry::shared().add(
            {b.name, b.size, [b](DrawContext& ctx, Size size) { paintMenuButton(ctx, size, b.selected, *b.look); }});
    return true;
}();

// The backgrounds: the layout each is drawn on, and the place its page or screen takes in
// which look. The main screen picks them by the page it shows.
struct Background {
    const char* name;
    bool tablet;
    Place page;
    Look look;
};

constexpr std::array<Background, 8> kBackgrounds{{
    {"back_perf.png", false, Place::PhonePlayPage, Look::Wheels},
    {"back_digi_perf.png", false, Place::PhonePlayPage, Look::Display},
    {"back_xy.png", false, Place::PhonePlayPage, Look::Pad},
    {"back_digi.png", false, Place::PhoneBrowsePage, Look::Display},
    {"back_media.png", false, Place::PhoneMediaPage, Look::Display},
    {"back_main-iPad.png", true, Place::TabletScreen, Look::Panel},
    {"back_digi-iPad.png", true, Place::TabletScreen, Look::Display},
    {"back_media-iPad.png", true, Place::TabletScreen, Look::Display},
}};

[[maybe_unused]] const bool kBackgroundsRegistered = [] {
    for (const Background& b : kBackgrounds) {
        orvo::artwork::ArtworkRegistry::shared().add(
            {b.name, b.tablet ? kTabletSize : kPhoneSize,
             [b](DrawContext& ctx, Size size) { (b.tablet ? paintTablet : paintPhone)(ctx, size, b.page, b.look); }});
    }
    return true;
}();

// The editor pages' backgrounds that the screens' do not draw already (the digital pages share
// "back_digi"): the phone's page under the editor's button row, and the tablet's two editor
// places. Knob pages sit on the plain panel.
[[maybe_unused]] const bool kEditBackgroundsRegistered = [] {
    orvo::artwork::ArtworkRegistry& registry = orvo::artwork::ArtworkRegistry::shared();
    for (const orvo::app::EditPage& page : orvo::app::kEditPages) {
        if (page.phoneBack != nullptr && registry.find(page.phoneBack) == nullptr)
            registry.add({page.phoneBack, kPhoneSize, [](DrawContext& ctx, Size size) {
                              paintPhone(ctx, size, Place::PhoneBrowsePage, Look::Panel);
                          }});
        const bool tabletForm = page.phoneBack == nullptr || std::string_view(page.tabletBack) != page.phoneBack;
        if (tabletForm && registry.find(page.tabletBack) == nullptr)
            registry.add({page.tabletBack, kTabletSize,
                          [](DrawContext& ctx, Size size) { paintTabletEditor(ctx, size, Look::Panel); }});
    }
    return true;
}();

}  // namespace
