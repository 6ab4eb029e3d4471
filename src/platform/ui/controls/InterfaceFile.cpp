// The interface-file loader: reads and checks a file, builds its tree, then connects it at once.
#include "platform/ui/controls/InterfaceFile.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "platform/base/FileUtil.h"
#include "platform/base/JsonNesting.h"
#include "platform/base/OrvoLog.h"
#include "platform/ui/Image.h"
#include "platform/ui/controls/InterfaceRegistry.h"
#include "platform/ui/controls/ViewController.h"

namespace orvo::ui {
namespace {

using Json = nlohmann::ordered_json;

// Turns a JSON interface description into a view tree and connects it to an owner. A name is
// resolved to a path, the file is read up to a size limit, and its text is checked for nesting and
// parsed. Builder then makes the views and controllers but just queues outlets and actions.
// loadInterfaceText matches that queue with what the owner declares, and connects once everything
// has matched. A failure on the way returns a message and no view, with the owner's outlets not
// yet set.
constexpr const char* kFormatName = "orvo-interface";
constexpr int kFormatVersion = 1;
constexpr const char* kTabletSuffix = "-iPad";
constexpr const char* kExtension = ".json";
// Compared with the absolute value in readNumbers, so rects, points and sizes share it; exactly
// 1.0e6 still passes. Number properties have their own, wider limit.
constexpr float kMaxPointValue = 1.0e6f;  // points; larger coordinates are taken as damage

// The static sits inside the function so that it is constructed on first use, even when another
// file's static initialiser adds a folder. Callers change the list through the reference.
std::vector<std::string>& addedFolders() {
    static std::vector<std::string> folders;
    return folders;
}

struct EventName {
    const char* name;
    ControlEvent event;
};
// File names are matched exactly, including case. An event without a row here is refused as
// unknown by readActions.
constexpr EventName kEvents[] = {
    {"touchDown", ControlEvent::TouchDown},
    {"touchDownRepeat", ControlEvent::TouchDownRepeat},
    {"touchDragInside", ControlEvent::TouchDragInside},
    {"touchDragOutside", ControlEvent::TouchDragOutside},
    {"touchUpInside", ControlEvent::TouchUpInside},
    {"touchUpOutside", ControlEvent::TouchUpOutside},
    {"touchCancel", ControlEvent::TouchCancel},
    {"valueChanged", ControlEvent::ValueChanged},
    {"editingDidBegin", ControlEvent::EditingDidBegin},
    {"editingChanged", ControlEvent::EditingChanged},
    {"editingDidEnd", ControlEvent::EditingDidEnd},
    {"editingDidEndOnExit", ControlEvent::EditingDidEndOnExit},
};

// Builds the tree of one file and collects what is to be connected; nothing reaches the owner.
class Builder {
public:
    // The registry is kept by reference and must outlive the builder; the label is moved in and
    // starts each error message.
    Builder(const InterfaceRegistry& registry, std::string label) : registry_(registry), label_(std::move(label)) {}

    // Exactly one of view and controller is set, and that decides whether the loader uses the
    // outlet's setView or setController. The class name and position serve the error messages.
    struct PendingOutlet {
        std::string name;
        std::shared_ptr<View> view;
        std::shared_ptr<ViewController> controller;
        std::string className;
        std::string where;
    };
    struct PendingAction {
        // Not an owning pointer: the view behind it is held by built, so the builder must live
        // until the actions are connected.
        Control* control;
        ControlEvents events;
        std::string name;
        std::string where;
    };

    // Empty until something fails; holds the first failure.
    std::string error;
    std::vector<PendingOutlet> outlets;
    std::vector<PendingAction> actions;
    // Controllers are not entered here, so the wake-up pass reaches views alone.
    std::vector<std::shared_ptr<View>> built;  // in file order, a view before its subviews

    // Keeps the first message, so a later failure while unwinding can't hide the cause. The
    // constant false lets bool readers write "return fail(...)"; functions that return a pointer
    // call it and then return null.
    bool fail(const std::string& where, const std::string& what) {
        if (error.empty()) error = label_ + ": " + (where.empty() ? "" : where + ": ") + what;
        return false;
    }

    // Checks the header before building anything, so a file of another format or version makes no
    // views. Unknown keys are errors, which turns a misspelt optional key into a message instead
    // of a silently ignored setting. Root may already be set when a later object fails; the caller
    // must go by the return value.
    bool readTop(const Json& doc, std::shared_ptr<View>& root) {
        if (!doc.is_object()) return fail("", "the file must hold a JSON object");
        for (auto it = doc.begin(); it != doc.end(); ++it) {
            const std::string& key = it.key();
            if (key != "format" && key != "version" && key != "view" && key != "objects") {
                return fail("", "unknown key \"" + key + "\"");
            }
        }
        auto format = doc.find("format");
        if (format == doc.end() || !format->is_string() || format->get<std::string>() != kFormatName) {
            return fail("", std::string("\"format\" must be \"") + kFormatName + "\"");
        }
        auto version = doc.find("version");
        // Needs an integer literal: 1 passes, while 1.0 is parsed as a floating-point number and
        // is refused.
        if (version == doc.end() || !version->is_number_integer() || version->get<int64_t>() != kFormatVersion) {
            return fail("", "\"version\" must be 1");
        }
        auto view = doc.find("view");
        if (view == doc.end()) return fail("", "\"view\" is missing");
        root = buildView(*view, "view", 1);
        if (!root) return false;
        auto objects = doc.find("objects");
        if (objects != doc.end()) {
            if (!objects->is_array()) return fail("objects", "must be an array");
            for (size_t i = 0; i < objects->size(); ++i) {
                if (!buildObject((*objects)[i], "objects[" + std::to_string(i) + "]")) return false;
            }
        }
        return true;
    }

private:
    // Builds one view and, by recursion, everything below it. Each view gets its properties,
    // outlets and actions before its subviews are made, and a child is added to its parent once
    // its own subtree is complete. The path grows by position, such as "view.subviews[2]", so that
    // a message can point to the entry. Null means fail() has been called.
    std::shared_ptr<View> buildView(const Json& j, const std::string& path, int depth) {
        // The root has depth 1, so exactly kMaxInterfaceDepth levels are accepted.
        if (depth > kMaxInterfaceDepth) {
            fail(path, "views nested deeper than " + std::to_string(kMaxInterfaceDepth));
            return nullptr;
        }
        if (!j.is_object()) {
            fail(path, "a view must be a JSON object");
            return nullptr;
        }
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            if (key != "class" && key != "frame" && key != "properties" && key != "outlet" && key != "outlets" &&
                key != "actions" && key != "subviews") {
                fail(path, "unknown key \"" + key + "\"");
                return nullptr;
            }
        }
        auto cls = j.find("class");
        if (cls == j.end() || !cls->is_string()) {
            fail(path, "\"class\" (a string) is missing");
            return nullptr;
        }
        const std::string className = cls->get<std::string>();
        const std::string where = path + " (" + className + ")";
        // Asked before making the view, so that an unknown class and a maker that returns nothing
        // give different messages.
        if (!registry_.hasView(className)) {
            fail(where, "unknown view class \"" + className + "\"");
            return nullptr;
        }
        auto frameJson = j.find("frame");
        if (frameJson == j.end()) {
            fail(where, "\"frame\" is missing");
            return nullptr;
        }
        Rect frame;
        if (!readRect(*frameJson, frame, where + ": frame")) return nullptr;
        std::shared_ptr<View> view = registry_.makeView(className, frame);
        if (!view) {
            fail(where, "the class \"" + className + "\" made no view");
            return nullptr;
        }
        // Must come before the subviews are built: this gives the parent-first order used for
        // waking, and keeps the view alive for the raw control pointers in actions.
        built.push_back(view);

        if (auto props = j.find("properties"); props != j.end()) {
            if (!props->is_object()) {
                fail(where, "\"properties\" must be an object");
                return nullptr;
            }
            // ordered_json keeps the order of the file, so properties are applied as written and a
            // setter may build on those listed before it.
            for (auto it = props->begin(); it != props->end(); ++it) {
                if (!applyProperty(*view, className, it.key(), it.value(), where)) return nullptr;
            }
        }
        if (!readOutlets(j, view, className, where)) return nullptr;
        if (auto acts = j.find("actions"); acts != j.end()) {
            if (!readActions(*acts, *view, className, where)) return nullptr;
        }
        if (auto subs = j.find("subviews"); subs != j.end()) {
            if (!subs->is_array()) {
                fail(where, "\"subviews\" must be an array");
                return nullptr;
            }
            for (size_t i = 0; i < subs->size(); ++i) {
                // The child gets the bare path, not where, so class names don't pile up in the
                // messages of deep views.
                std::shared_ptr<View> child = buildView((*subs)[i], path + ".subviews[" + std::to_string(i) + "]", depth + 1);
                if (!child) return nullptr;
                view->addSubview(child);
            }
        }
        return view;
    }

    // Makes a controller, which is not part of the view tree. Its outlet is required because that
    // is how this loader hands the controller to the owner. An "interface" name is passed to the
    // controller; the file it names is not loaded here.
    bool buildObject(const Json& j, const std::string& path) {
        if (!j.is_object()) return fail(path, "an object must be a JSON object");
        for (auto it = j.begin(); it != j.end(); ++it) {
            const std::string& key = it.key();
            if (key != "class" && key != "interface" && key != "outlet") return fail(path, "unknown key \"" + key + "\"");
        }
        auto cls = j.find("class");
        if (cls == j.end() || !cls->is_string()) return fail(path, "\"class\" (a string) is missing");
        const std::string className = cls->get<std::string>();
        const std::string where = path + " (" + className + ")";
        if (!registry_.hasController(className)) return fail(where, "unknown controller class \"" + className + "\"");
        auto outlet = j.find("outlet");
        if (outlet == j.end() || !outlet->is_string()) return fail(where, "\"outlet\" (a string) is missing");
        std::shared_ptr<ViewController> controller = registry_.makeController(className);
        if (!controller) return fail(where, "the class \"" + className + "\" made no controller");
        if (auto iface = j.find("interface"); iface != j.end()) {
            if (!iface->is_string()) return fail(where, "\"interface\" must be a string");
            controller->setInterfaceName(iface->get<std::string>());
        }
        outlets.push_back(PendingOutlet{outlet->get<std::string>(), nullptr, controller, className, where});
        return true;
    }

    // Both "outlet" and "outlets" may be present, and their names are all queued for the same
    // view. Repeated names are not noticed here but when the loader matches them with the owner.
    bool readOutlets(const Json& j, const std::shared_ptr<View>& view, const std::string& className,
                     const std::string& where) {
        if (auto one = j.find("outlet"); one != j.end()) {
            if (!one->is_string()) return fail(where, "\"outlet\" must be a string");
            outlets.push_back(PendingOutlet{one->get<std::string>(), view, nullptr, className, where});
        }
        if (auto many = j.find("outlets"); many != j.end()) {
            if (!many->is_array()) return fail(where, "\"outlets\" must be an array of strings");
            for (const Json& name : *many) {
                if (!name.is_string()) return fail(where, "\"outlets\" must be an array of strings");
                outlets.push_back(PendingOutlet{name.get<std::string>(), view, nullptr, className, where});
            }
        }
        return true;
    }

    bool readActions(const Json& acts, View& view, const std::string& className, const std::string& where) {
        if (!acts.is_array()) return fail(where, "\"actions\" must be an array");
        auto* control = dynamic_cast<Control*>(&view);
        // An empty array is accepted on a view that is no control, since there is nothing to
        // connect.
        if (control == nullptr && !acts.empty()) return fail(where, "actions need a control; " + className + " is not one");
        for (const Json& a : acts) {
            if (!a.is_object()) return fail(where, "an action must be an object with \"event\" and \"action\"");
            for (auto it = a.begin(); it != a.end(); ++it) {
                if (it.key() != "event" && it.key() != "action") return fail(where, "unknown key \"" + it.key() + "\" in an action");
            }
            auto ev = a.find("event");
            auto name = a.find("action");
            if (ev == a.end() || !ev->is_string() || name == a.end() || !name->is_string()) {
                return fail(where, "an action needs \"event\" and \"action\" strings");
            }
            const std::string eventName = ev->get<std::string>();
            // Zero stands for "no row matched", which relies on events() giving a nonzero mask for
            // every event in the table. An entry carries one event, so a control that reacts to
            // two needs two entries.
            ControlEvents mask = 0;
            for (const EventName& e : kEvents) {
                if (eventName == e.name) mask = events(e.event);
            }
            if (mask == 0) return fail(where, "unknown event \"" + eventName + "\"");
            actions.push_back(PendingAction{control, mask, name->get<std::string>(), where});
        }
        return true;
    }

    // Reads exactly count numbers into out, which must have room for them. Elements are written as
    // they are checked, so out may be partly filled on failure and must not be used then.
    bool readNumbers(const Json& j, size_t count, float* out, const std::string& where, const char* what) {
        if (!j.is_array() || j.size() != count) {
            return fail(where, std::string("expected ") + what + " (an array of " + std::to_string(count) + " numbers)");
        }
        for (size_t i = 0; i < count; ++i) {
            if (!j[i].is_number()) return fail(where, std::string("expected ") + what + ": element " + std::to_string(i) + " is not a number");
            // Read as double so that the range is checked before the value is narrowed to float.
            const double v = j[i].get<double>();
            if (!std::isfinite(v) || std::fabs(v) > kMaxPointValue) {
                return fail(where, std::string("expected ") + what + ": element " + std::to_string(i) + " is out of range");
            }
            out[i] = static_cast<float>(v);
        }
        return true;
    }

    // Leaves r untouched on failure. The origin may be negative and the size may be zero; just a
    // negative width or height is refused.
    bool readRect(const Json& j, Rect& r, const std::string& where) {
        float v[4];
        if (!readNumbers(j, 4, v, where, "a rect [x, y, width, height]")) return false;
        if (v[2] < 0.0f || v[3] < 0.0f) return fail(where, "width and height must not be negative");
        r = Rect{v[0], v[1], v[2], v[3]};
        return true;
    }

    // Checks the JSON against the type the registry gives for the property and fills the matching
    // member of out; Enum and Image also keep the text in out.string. There is no conversion
    // between types: "1" is not an Int, and 1 is not a Bool.
    bool readValue(const Json& j, const InterfaceRegistry::PropertyDef& def, PropertyValue& out, const std::string& where) {
        out.type = def.type;
        const std::string expected = std::string("expected ") + propertyTypeName(def.type);
        switch (def.type) {
            case PropertyType::Bool:
                if (!j.is_boolean()) return fail(where, expected + " (true or false)");
                out.boolean = j.get<bool>();
                return true;
            case PropertyType::Int: {
                if (!j.is_number_integer()) return fail(where, expected + " (a whole number)");
                // Unsigned values are compared as unsigned first: 18446744073709551615 would turn
                // into -1 as int64_t and slip through the signed test. Negative numbers take the
                // second branch.
                const bool fits = j.is_number_unsigned()
                                      ? j.get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int32_t>::max())
                                      : (j.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                         j.get<int64_t>() <= std::numeric_limits<int32_t>::max());
                if (!fits) return fail(where, expected + " within 32 bits");
                out.integer = static_cast<int32_t>(j.get<int64_t>());
                return true;
            }
            case PropertyType::Number: {
                if (!j.is_number()) return fail(where, expected);
                const double v = j.get<double>();
                // The limit is the largest float, so the cast below can't overflow; a larger
                // double such as 1e300 is refused.
                if (!std::isfinite(v) || std::fabs(v) > std::numeric_limits<float>::max()) {
                    return fail(where, expected + " (finite)");
                }
                out.number = static_cast<float>(v);
                return true;
            }
            case PropertyType::String:
                if (!j.is_string()) return fail(where, expected);
                out.string = j.get<std::string>();
                return true;
            case PropertyType::Color: {
                if (!j.is_array() || (j.size() != 3 && j.size() != 4)) {
                    return fail(where, expected + " ([r, g, b] or [r, g, b, a])");
                }
                // Alpha starts at 1, so [1, 0.5, 0] gives an opaque colour; a fourth element
                // overwrites it.
                float c[4] = {0.0f, 0.0f, 0.0f, 1.0f};
                if (!readNumbers(j, j.size(), c, where, "a color")) return false;
                for (size_t i = 0; i < j.size(); ++i) {
                    if (c[i] < 0.0f || c[i] > 1.0f) return fail(where, "color components must lie in 0..1");
                }
                out.color = Color{c[0], c[1], c[2], c[3]};
                return true;
            }
            case PropertyType::Point: {
                float v[2];
                if (!readNumbers(j, 2, v, where, "a point [x, y]")) return false;
                out.point = Point{v[0], v[1]};
                return true;
            }
            case PropertyType::Size: {
                float v[2];
                if (!readNumbers(j, 2, v, where, "a size [width, height]")) return false;
                if (v[0] < 0.0f || v[1] < 0.0f) return fail(where, "a size must not be negative");
                out.size = Size{v[0], v[1]};
                return true;
            }
            case PropertyType::Rect:
                return readRect(j, out.rect, where);
            case PropertyType::Font: {
                if (!j.is_object()) return fail(where, expected + " ({\"name\": ..., \"size\": ...})");
                for (auto it = j.begin(); it != j.end(); ++it) {
                    if (it.key() != "name" && it.key() != "size") return fail(where, "unknown key \"" + it.key() + "\" in a font");
                }
                auto name = j.find("name");
                auto size = j.find("size");
                if (name == j.end() || !name->is_string() || name->get<std::string>().empty()) {
                    return fail(where, "a font needs a \"name\"");
                }
                if (size == j.end() || !size->is_number()) return fail(where, "a font needs a \"size\"");
                constexpr double kMaxFontSize = 1000.0;  // points
                const double s = size->get<double>();
                // Zero is refused and 1000 is accepted. Written as a negated comparison, the test
                // would refuse NaN as well.
                if (!(s > 0.0) || s > kMaxFontSize) return fail(where, "a font size must lie in (0, 1000]");
                out.font = Font{name->get<std::string>(), static_cast<float>(s)};
                return true;
            }
            case PropertyType::Image: {
                if (!j.is_string() || j.get<std::string>().empty()) return fail(where, expected + " (an image name)");
                out.string = j.get<std::string>();
                out.image = Image::named(out.string);
                // A missing image is logged and does not fail the load: the property is still
                // applied, with a null image and the name in out.string.
                if (!out.image) OrvoLog("%s: %s: image \"%s\" not found", label_.c_str(), where.c_str(), out.string.c_str());
                return true;
            }
            case PropertyType::Enum: {
                if (!j.is_string()) return fail(where, expected);
                out.string = j.get<std::string>();
                // The index is the position in enumNames, so the order in which the names were
                // registered matters. With left, center, right, the text "center" gives 1. Text
                // that matches none fails with the full list of names.
                for (size_t i = 0; i < def.enumNames.size(); ++i) {
                    if (def.enumNames[i] == out.string) {
                        out.enumIndex = static_cast<int>(i);
                        return true;
                    }
                }
                std::string names;
                for (const std::string& n : def.enumNames) names += (names.empty() ? "" : ", ") + n;
                return fail(where, "\"" + out.string + "\" is not one of " + names);
            }
        }
        return fail(where, "unsupported property type");
    }

    // Looks the property up for the class named in the file, converts the value, then applies it.
    // A false from apply means that the view made is not of the type the property was registered
    // for, so the message points to the registry and not to the file.
    bool applyProperty(View& view, const std::string& className, const std::string& name, const Json& value,
                       const std::string& where) {
        const std::string at = where + ": property \"" + name + "\"";
        const InterfaceRegistry::PropertyDef* def = registry_.findProperty(className, name);
        if (def == nullptr) return fail(where, "unknown property \"" + name + "\" of " + className);
        PropertyValue v;
        if (!readValue(value, *def, v, at)) return false;
        if (!def->apply(view, v)) {
            return fail(at, "the view made for " + className + " is not a " + def->className + " (registry mistake)");
        }
        return true;
    }

    const InterfaceRegistry& registry_;
    std::string label_;
};

}  // namespace

// Gives a type name fit for messages. When the C++ ABI call can't demangle the name, the raw name
// is returned instead.
std::string readableTypeName(const std::type_info& type) {
    int status = 0;
    char* demangled = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string out = status == 0 && demangled != nullptr ? demangled : type.name();
    // The demangler allocates its result with malloc and leaves it to the caller; out already
    // holds a copy, and free accepts null.
    std::free(demangled);
    return out;
}

// Returns the first entry with this name, or null. The pointer leads into the outlets_ vector, so
// it holds as long as the object lives and no outlet is added.
const InterfaceConnections::Outlet* InterfaceConnections::findOutlet(std::string_view name) const {
    for (const Outlet& o : outlets_) {
        if (o.name == name) return &o;
    }
    return nullptr;
}

// Same search and same pointer lifetime as findOutlet, over the actions.
const InterfaceConnections::Action* InterfaceConnections::findAction(std::string_view name) const {
    for (const Action& a : actions_) {
        if (a.name == name) return &a;
    }
    return nullptr;
}

// Folders are searched in the order they were added. Adding one twice keeps both entries.
void addInterfaceFolder(const std::string& folder) { addedFolders().push_back(folder); }
void clearInterfaceFolders() { addedFolders().clear(); }

// Returns a fresh copy: the added folders first, so they win over the image folders, then "ui"
// below each image folder. An image folder "assets" adds "assets/ui" unless that same text is
// already in the list.
std::vector<std::string> interfaceFolders() {
    std::vector<std::string> out = addedFolders();
    for (const std::string& f : imageFolders()) {
        std::string ui = f + "/ui";
        if (std::find(out.begin(), out.end(), ui) == out.end()) out.push_back(std::move(ui));
    }
    return out;
}

std::optional<std::string> findInterfaceFile(std::string_view name, Idiom idiom) {
    // The name must be a plain file name without extension. Separators and ".." are refused so
    // that it can't lead out of the searched folders, and a zero character because it would cut
    // the path short in system calls. "a..b" is refused too.
    if (name.empty() || name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos ||
        name.find("..") != std::string_view::npos || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    // For "Menu" on a tablet with folders A and B, the order is A/Menu-iPad.json,
    // B/Menu-iPad.json, A/Menu.json, B/Menu.json. Other idioms try the plain file alone.
    std::vector<std::string> candidates;
    if (idiom == Idiom::Tablet) candidates.push_back(std::string(name) + kTabletSuffix + kExtension);
    candidates.push_back(std::string(name) + kExtension);
    const std::vector<std::string> folders = interfaceFolders();
    // The tablet variant wins over the plain file in any folder.
    for (const std::string& file : candidates) {
        for (const std::string& folder : folders) {
            // With an error code the check doesn't throw on a file system error; such a path
            // counts as not found and the search goes on.
            std::error_code ec;
            const std::string path = folder + "/" + file;
            if (std::filesystem::is_regular_file(path, ec)) return path;
        }
    }
    return std::nullopt;
}

// Runs the whole load on text already in memory; label stands in for the path in the result and in
// messages. The view is put into the result as the last step, so every early return carries an
// error and no view. A null owner is allowed as long as the file names no outlets or actions.
InterfaceLoadResult loadInterfaceText(std::string_view json, const std::string& label, InterfaceOwner* owner) {
    InterfaceLoadResult result;
    result.path = label;
    // Arrays and objects of a view nest a few levels per view level.
    constexpr int kMaxJsonDepth = 4 * kMaxInterfaceDepth + 8;
    // Files that would only be nesting are refused before the parser recurses into them.
    if (jsonNestingDepth(json) > kMaxJsonDepth) {
        result.error = label + ": nested too deeply";
        return result;
    }
    Json doc;
    try {
        doc = Json::parse(json);
    } catch (const Json::exception& e) {
        result.error = label + ": malformed JSON: " + e.what();
        return result;
    }

    // Stays in scope to the end of the function, which keeps the built views and the queued
    // connections alive through the commit.
    Builder builder(InterfaceRegistry::shared(), label);
    std::shared_ptr<View> root;
    try {
        if (!builder.readTop(doc, root)) {
            result.error = builder.error;
            return result;
        }
    } catch (const Json::exception& e) {
        // The checks above look before they read; this only guards against a missed case.
        result.error = label + ": unexpected content: " + e.what();
        return result;
    }

    // Match everything with the owner before anything is set.
    InterfaceConnections connections;
    // Without an owner the connections stay empty, so the first outlet or action in the file fails
    // the lookup below.
    if (owner != nullptr) owner->declareConnections(connections);
    // Both lists run parallel to the builder's queues: entry i belongs to outlet or action i. They
    // point into connections, which must not change from here on.
    std::vector<const InterfaceConnections::Outlet*> outletDefs;
    std::vector<const InterfaceConnections::Action*> actionDefs;
    std::set<std::string> seen;
    // "the owner has no outlet "x"" / "action "x" but nothing owns the file".
    auto missing = [&](const std::string& where, const char* kind, const std::string& name) {
        result.error = label + ": " + where + ": " +
                       (owner == nullptr ? std::string(kind) + " \"" + name + "\" but nothing owns the file"
                                         : "the owner has no " + std::string(kind) + " \"" + name + "\"");
        return result;
    };
    for (const Builder::PendingOutlet& p : builder.outlets) {
        const InterfaceConnections::Outlet* def = connections.findOutlet(p.name);
        if (def == nullptr) return missing(p.where, "outlet", p.name);
        // An outlet holds one object, so a second use of its name is an error. Actions have no
        // such check: several controls may share one.
        if (!seen.insert(p.name).second) {
            result.error = label + ": " + p.where + ": outlet \"" + p.name + "\" is connected twice";
            return result;
        }
        // With false the setter is asked whether the object's type fits; the commit below calls it
        // again with true. An outlet declared for the other kind lacks this setter and counts as
        // not fitting.
        const bool fits = p.view ? (def->setView && def->setView(p.view, false))
                                 : (def->setController && def->setController(p.controller, false));
        if (!fits) {
            result.error = label + ": " + p.where + ": outlet \"" + p.name + "\" holds a " + def->typeName + ", not a " +
                           p.className;
            return result;
        }
        outletDefs.push_back(def);
    }
    for (const Builder::PendingAction& a : builder.actions) {
        const InterfaceConnections::Action* def = connections.findAction(a.name);
        if (def == nullptr) return missing(a.where, "action", a.name);
        actionDefs.push_back(def);
    }

    // Commit: outlets, actions, then the wake-up hooks.
    for (size_t i = 0; i < builder.outlets.size(); ++i) {
        const Builder::PendingOutlet& p = builder.outlets[i];
        if (p.view) {
            outletDefs[i]->setView(p.view, true);
        } else {
            outletDefs[i]->setController(p.controller, true);
        }
    }
    for (size_t i = 0; i < builder.actions.size(); ++i) {
        const Builder::PendingAction& a = builder.actions[i];
        // The owner can't be null here, because an action in a file without an owner has already
        // failed the lookup.
        a.control->addTarget(owner, a.name, a.events, actionDefs[i]->run);
    }
    // Runs after all connections are made, so a hook can count on the owner's outlets being set.
    // Views that don't implement InterfaceAwake are passed over, and a parent wakes before its
    // subviews.
    for (const std::shared_ptr<View>& v : builder.built) {
        if (auto* awake = dynamic_cast<InterfaceAwake*>(v.get())) awake->awakeFromInterface();
    }
    result.view = std::move(root);
    return result;
}

// Reads the file whole, up to kMaxInterfaceFileBytes, and passes its path on as the label. The
// limit is spelled out in the message below, so the two must be changed together.
InterfaceLoadResult loadInterfaceFile(const std::string& path, InterfaceOwner* owner) {
    std::optional<std::string> text = readWholeFile(path, kMaxInterfaceFileBytes);
    if (!text) {
        InterfaceLoadResult result;
        result.path = path;
        result.error = path + ": cannot be read (missing, unreadable or larger than 4 MiB)";
        return result;
    }
    return loadInterfaceText(*text, path, owner);
}

// Finds the file by name and loads it. A name that findInterfaceFile refuses ends in the same "not
// found" message as a missing file, and result.path is not filled in then.
InterfaceLoadResult loadInterface(std::string_view name, InterfaceOwner* owner, Idiom idiom) {
    std::optional<std::string> path = findInterfaceFile(name, idiom);
    if (!path) {
        InterfaceLoadResult result;
        std::string searched;
        for (const std::string& f : interfaceFolders()) {
            std::error_code ec;
            // Lists just the folders that exist, so the message tells a missing file from a setup
            // without any interface folder.
            if (std::filesystem::is_directory(f, ec)) searched += (searched.empty() ? "" : ", ") + f;
        }
        result.error = "interface file \"" + std::string(name) + kExtension + "\"" +
                       (idiom == Idiom::Tablet ? " (or its " + std::string(kTabletSuffix) + " variant)" : "") +
                       " not found" + (searched.empty() ? " (no interface folder exists)" : " in " + searched);
        return result;
    }
    return loadInterfaceFile(*path, owner);
}

}  // namespace orvo::ui
