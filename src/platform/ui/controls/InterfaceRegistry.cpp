// The registry of interface-file classes, with the toolkit's own classes and their properties.
#include "platform/ui/controls/InterfaceRegistry.h"

#include <cmath>

#include "platform/ui/controls/Button.h"
#include "platform/ui/controls/ImageView.h"
#include "platform/ui/controls/Label.h"
#include "platform/ui/controls/ProgressView.h"
#include "platform/ui/controls/ScrollView.h"
#include "platform/ui/controls/TextField.h"
#include "platform/ui/controls/TextView.h"
#include "platform/ui/controls/ViewController.h"

namespace orvo::ui {

// The names match the type words of the file format. The switch has no default case, so a compiler
// that checks switches over enums can point out an enumerator added without a name here.
const char* propertyTypeName(PropertyType type) {
    switch (type) {
        case PropertyType::Bool: return "bool";
        case PropertyType::Int: return "int";
        case PropertyType::Number: return "number";
        case PropertyType::String: return "string";
        case PropertyType::Color: return "color";
        case PropertyType::Point: return "point";
        case PropertyType::Size: return "size";
        case PropertyType::Rect: return "rect";
        case PropertyType::Font: return "font";
        case PropertyType::Image: return "image";
        case PropertyType::Enum: return "enum";
    }
    // Reached only when the value equals none of the enumerators listed above, such as one cast
    // from a stray integer; callers still get a valid C string rather than null.
    return "?";
}

InterfaceRegistry& InterfaceRegistry::shared() {
    // The function-local static runs the lambda once, at the first call, and the pointer is set
    // only after the standard classes are in, so no caller sees a half-filled registry. Code run
    // by registerStandardClasses must work on the registry it is handed: calling shared() from
    // there would re-enter this initialisation. The object is never deleted, so references to it
    // stay valid while other statics are destroyed at exit.
    static InterfaceRegistry* registry = [] {
        auto* r = new InterfaceRegistry();  // lives for the process: classes may register late
        r->registerStandardClasses();
        return r;
    }();
    return *registry;
}

// Creates the class or, for a name already present, replaces its base and factory while leaving
// its property list alone. The base is stored as a name and isn't looked up here, so a class may
// be registered before its base.
void InterfaceRegistry::registerView(std::string name, std::string base, ViewFactory factory) {
    ViewClass& c = views_[name];
    c.base = std::move(base);
    c.factory = std::move(factory);
}

// Looks for the exact name only: a class without a factory of its own doesn't borrow its base's.
// An unknown name gives null, and so does an entry that has properties but no factory.
std::shared_ptr<View> InterfaceRegistry::makeView(std::string_view name, const Rect& frame) const {
    auto it = views_.find(name);
    if (it == views_.end() || !it->second.factory) return nullptr;
    return it->second.factory(frame);
}

// Adding a property to an unregistered name creates the class entry without a factory, so makeView
// returns null for it until registerView supplies one. Properties and class can therefore be
// registered in either order.
void InterfaceRegistry::addPropertyDef(const std::string& className, PropertyDef def) {
    std::vector<PropertyDef>& list = views_[className].properties;
    // Property names stay unique within a class: a second definition overwrites the first in its
    // place, so the later registration wins. Only this class's own list is compared, so a subclass
    // may redefine a property of its base.
    for (PropertyDef& existing : list) {
        if (existing.name == def.name) {
            existing = std::move(def);
            return;
        }
    }
    list.push_back(std::move(def));
}

// The nearest class wins, because a class's own list is searched before its base's. The result
// points into that list; adding a property to the same class later can move the elements and leave
// the pointer dangling, so use it before registering more.
const InterfaceRegistry::PropertyDef* InterfaceRegistry::findProperty(std::string_view className,
                                                                      std::string_view property) const {
    // Walk up the bases; the chain is bounded so that a registration loop cannot hang the loader.
    std::string_view name = className;
    // For "hidden" on "TextView" the walk visits TextView, ScrollView and View, and finds it on
    // the third pass. A chain without a loop can't visit more names than there are classes, so the
    // limit never cuts a valid one short. An empty base name marks the root and ends the walk.
    for (size_t hops = 0; hops <= views_.size() && !name.empty(); ++hops) {
        auto it = views_.find(name);
        // A base that was named but never registered ends the search as if the property didn't
        // exist.
        if (it == views_.end()) return nullptr;
        for (const PropertyDef& def : it->second.properties) {
            if (def.name == property) return &def;
        }
        name = it->second.base;
    }
    return nullptr;
}

// Follows the base names as findProperty does: "Button" against "View" goes Button, Control, View
// and gives true. A class counts as its own ancestor.
bool InterfaceRegistry::isA(std::string_view className, std::string_view ancestor) const {
    std::string_view name = className;
    for (size_t hops = 0; hops <= views_.size() && !name.empty(); ++hops) {
        // Compared before the lookup, so a name matches itself, or an ancestor named as a base,
        // even when that name isn't registered.
        if (name == ancestor) return true;
        auto it = views_.find(name);
        if (it == views_.end()) return false;
        name = it->second.base;
    }
    return false;
}

// Controllers have their own table, apart from the views, so one name may stand in both. They have
// no bases or properties here, and registering a name again replaces its factory.
void InterfaceRegistry::registerController(std::string name, ControllerFactory factory) {
    controllers_[std::move(name)] = std::move(factory);
}

std::shared_ptr<ViewController> InterfaceRegistry::makeController(std::string_view name) const {
    auto it = controllers_.find(name);
    // An unknown name and an empty factory both give null; calling an empty std::function would
    // throw instead.
    if (it == controllers_.end() || !it->second) return nullptr;
    return it->second();
}

namespace {

using P = PropertyType;
using V = PropertyValue;

// The order is part of the contract: alignmentOf casts the position in this list straight to
// TextAlignment, so the names must stay in the order of that enum's values.
const std::vector<std::string> kAlignments = {"left", "center", "right"};

// For "right" the index is 2, which becomes the TextAlignment of value 2. The range isn't checked,
// so use this only for properties registered with kAlignments.
TextAlignment alignmentOf(const V& v) { return static_cast<TextAlignment>(v.enumIndex); }

// The per-state variants of a button property: "title", "titleHighlighted", ...
struct StateSuffix {
    // Appended to the property's stem; the empty suffix yields the plain name, which sets the
    // normal state.
    const char* suffix;
    ControlState state;
};
constexpr StateSuffix kStates[] = {{"", ControlState::Normal},
                                   {"Highlighted", ControlState::Highlighted},
                                   {"Disabled", ControlState::Disabled},
                                   {"Selected", ControlState::Selected}};

void registerViewProperties(InterfaceRegistry& r) {
    // The empty base makes View the root where the walks up the bases stop. Classes based on it,
    // directly or not, get the properties below without registering them again.
    r.registerView<View>("View", "");
    r.addProperty<View>("View", "tag", P::Int, [](View& v, const V& x) { v.setTag(x.integer); });
    r.addProperty<View>("View", "hidden", P::Bool, [](View& v, const V& x) { v.setHidden(x.boolean); });
    r.addProperty<View>("View", "alpha", P::Number, [](View& v, const V& x) { v.setAlpha(x.number); });
    r.addProperty<View>("View", "backgroundColor", P::Color, [](View& v, const V& x) { v.setBackgroundColor(x.color); });
    r.addProperty<View>("View", "clipsToBounds", P::Bool, [](View& v, const V& x) { v.setClipsToBounds(x.boolean); });
    r.addProperty<View>("View", "userInteractionEnabled", P::Bool,
                        [](View& v, const V& x) { v.setUserInteractionEnabled(x.boolean); });
    r.addProperty<View>("View", "multipleTouchEnabled", P::Bool,
                        [](View& v, const V& x) { v.setMultipleTouchEnabled(x.boolean); });

    r.registerView<Control>("Control", "View");
    r.addProperty<Control>("Control", "enabled", P::Bool, [](Control& c, const V& x) { c.setEnabled(x.boolean); });
    r.addProperty<Control>("Control", "selected", P::Bool, [](Control& c, const V& x) { c.setSelected(x.boolean); });
    r.addProperty<Control>("Control", "highlighted", P::Bool, [](Control& c, const V& x) { c.setHighlighted(x.boolean); });
}

void registerButton(InterfaceRegistry& r) {
    r.registerView<Button>("Button", "Control");
    // The index is the position in the name list, so 0 is "custom". Any other index gives Rounded,
    // so a third style needs a new branch here as well as a new name.
    r.addProperty<Button>("Button", "style", P::Enum,
                          [](Button& b, const V& x) { b.setStyle(x.enumIndex == 0 ? ButtonStyle::Custom : ButtonStyle::Rounded); },
                          {"custom", "rounded"});
    // Four stems times four states make 16 properties; "titleColor" with "Disabled", for instance,
    // becomes "titleColorDisabled" and sets the colour for that state alone.
    for (const StateSuffix& s : kStates) {
        // The setters run long after this loop has ended, so each captures its own copy of the
        // state.
        const ControlState state = s.state;
        r.addProperty<Button>("Button", std::string("title") + s.suffix, P::String,
                              [state](Button& b, const V& x) { b.setTitle(x.string, state); });
        r.addProperty<Button>("Button", std::string("titleColor") + s.suffix, P::Color,
                              [state](Button& b, const V& x) { b.setTitleColor(x.color, state); });
        r.addProperty<Button>("Button", std::string("backgroundImage") + s.suffix, P::Image,
                              [state](Button& b, const V& x) { b.setBackgroundImage(x.image, state); });
        r.addProperty<Button>("Button", std::string("image") + s.suffix, P::Image,
                              [state](Button& b, const V& x) { b.setImage(x.image, state); });
    }
    r.addProperty<Button>("Button", "font", P::Font, [](Button& b, const V& x) { b.setTitleFont(x.font); });
    r.addProperty<Button>("Button", "titleAlignment", P::Enum,
                          [](Button& b, const V& x) { b.setTitleAlignment(alignmentOf(x)); }, kAlignments);
    r.addProperty<Button>("Button", "titleInset", P::Number, [](Button& b, const V& x) { b.setTitleInset(x.number); });
    r.addProperty<Button>("Button", "showsTouchWhenHighlighted", P::Bool,
                          [](Button& b, const V& x) { b.setShowsTouchWhenHighlighted(x.boolean); });
    r.addProperty<Button>("Button", "adjustsImageWhenHighlighted", P::Bool,
                          [](Button& b, const V& x) { b.setAdjustsImageWhenHighlighted(x.boolean); });
    r.addProperty<Button>("Button", "adjustsImageWhenDisabled", P::Bool,
                          [](Button& b, const V& x) { b.setAdjustsImageWhenDisabled(x.boolean); });
}

void registerTextClasses(InterfaceRegistry& r) {
    r.registerView<Label>("Label", "View");
    r.addProperty<Label>("Label", "text", P::String, [](Label& l, const V& x) { l.setText(x.string); });
    r.addProperty<Label>("Label", "font", P::Font, [](Label& l, const V& x) { l.setFont(x.font); });
    r.addProperty<Label>("Label", "textColor", P::Color, [](Label& l, const V& x) { l.setTextColor(x.color); });
    r.addProperty<Label>("Label", "textAlignment", P::Enum,
                         [](Label& l, const V& x) { l.setTextAlignment(alignmentOf(x)); }, kAlignments);
    r.addProperty<Label>("Label", "numberOfLines", P::Int, [](Label& l, const V& x) { l.setNumberOfLines(x.integer); });
    // Label derives from View rather than Control, so it can't inherit "enabled" and registers its
    // own.
    r.addProperty<Label>("Label", "enabled", P::Bool, [](Label& l, const V& x) { l.setEnabled(x.boolean); });

    r.registerView<TextField>("TextField", "Control");
    r.addProperty<TextField>("TextField", "text", P::String, [](TextField& f, const V& x) { f.setText(x.string); });
    r.addProperty<TextField>("TextField", "placeholder", P::String,
                             [](TextField& f, const V& x) { f.setPlaceholder(x.string); });
    r.addProperty<TextField>("TextField", "font", P::Font, [](TextField& f, const V& x) { f.setFont(x.font); });
    r.addProperty<TextField>("TextField", "textColor", P::Color, [](TextField& f, const V& x) { f.setTextColor(x.color); });
    r.addProperty<TextField>("TextField", "textAlignment", P::Enum,
                             [](TextField& f, const V& x) { f.setTextAlignment(alignmentOf(x)); }, kAlignments);
    // The index is cast directly, so the names must follow the order of TextBorderStyle: "bezel"
    // is index 2 and must be the enumerator of value 2.
    r.addProperty<TextField>("TextField", "borderStyle", P::Enum,
                             [](TextField& f, const V& x) { f.setBorderStyle(static_cast<TextBorderStyle>(x.enumIndex)); },
                             {"none", "line", "bezel", "roundedRect"});
    r.addProperty<TextField>("TextField", "enablesReturnKeyAutomatically", P::Bool,
                             [](TextField& f, const V& x) { f.setEnablesReturnKeyAutomatically(x.boolean); });
    r.addProperty<TextField>("TextField", "autocorrection", P::Bool,
                             [](TextField& f, const V& x) { f.setAutocorrection(x.boolean); });
    r.addProperty<TextField>("TextField", "autocapitalization", P::Bool,
                             [](TextField& f, const V& x) { f.setAutocapitalization(x.boolean); });

    r.registerView<ScrollView>("ScrollView", "View");
    r.addProperty<ScrollView>("ScrollView", "contentSize", P::Size,
                              [](ScrollView& s, const V& x) { s.setContentSize(x.size); });
    r.addProperty<ScrollView>("ScrollView", "contentOffset", P::Point,
                              [](ScrollView& s, const V& x) { s.setContentOffset(x.point); });
    r.addProperty<ScrollView>("ScrollView", "scrollEnabled", P::Bool,
                              [](ScrollView& s, const V& x) { s.setScrollEnabled(x.boolean); });

    // With ScrollView as its base, a TextView also accepts "contentSize", "contentOffset" and
    // "scrollEnabled", and View's properties one step further up.
    r.registerView<TextView>("TextView", "ScrollView");
    r.addProperty<TextView>("TextView", "text", P::String, [](TextView& t, const V& x) { t.setText(x.string); });
    r.addProperty<TextView>("TextView", "font", P::Font, [](TextView& t, const V& x) { t.setFont(x.font); });
    r.addProperty<TextView>("TextView", "textColor", P::Color, [](TextView& t, const V& x) { t.setTextColor(x.color); });
    r.addProperty<TextView>("TextView", "textInset", P::Number, [](TextView& t, const V& x) { t.setTextInset(x.number); });
}

void registerImageAndProgress(InterfaceRegistry& r) {
    r.registerView<ImageView>("ImageView", "View");
    r.addProperty<ImageView>("ImageView", "image", P::Image, [](ImageView& i, const V& x) { i.setImage(x.image); });
    r.addProperty<ImageView>("ImageView", "highlightedImage", P::Image,
                             [](ImageView& i, const V& x) { i.setHighlightedImage(x.image); });
    r.addProperty<ImageView>("ImageView", "highlighted", P::Bool,
                             [](ImageView& i, const V& x) { i.setHighlighted(x.boolean); });
    // Cast by position like the border style: "aspectFit" is index 1, so reordering either the
    // names or ContentMode without the other would silently select the wrong mode.
    r.addProperty<ImageView>("ImageView", "contentMode", P::Enum,
                             [](ImageView& i, const V& x) { i.setContentMode(static_cast<ContentMode>(x.enumIndex)); },
                             {"scaleToFill", "aspectFit", "center", "topLeft"});

    r.registerView<ProgressView>("ProgressView", "View");
    r.addProperty<ProgressView>("ProgressView", "progress", P::Number,
                                [](ProgressView& p, const V& x) { p.setProgress(x.number); });
    r.addProperty<ProgressView>("ProgressView", "progressTintColor", P::Color,
                                [](ProgressView& p, const V& x) { p.setProgressTintColor(x.color); });
    r.addProperty<ProgressView>("ProgressView", "trackTintColor", P::Color,
                                [](ProgressView& p, const V& x) { p.setTrackTintColor(x.color); });
}

}  // namespace

// The order of these calls is free, since bases are resolved by name at lookup. Running it again
// would overwrite the same entries rather than duplicate them.
void InterfaceRegistry::registerStandardClasses() {
    registerViewProperties(*this);
    registerButton(*this);
    registerTextClasses(*this);
    registerImageAndProgress(*this);
    registerController<ViewController>("ViewController");
}

}  // namespace orvo::ui
