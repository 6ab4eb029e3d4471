// Interface files: the screens' view trees, described in JSON under resources/ui/, and their loader.
//
// A screen named "KeysView" is read from "KeysView.json"; at the tablet idiom "KeysView-iPad.json"
// is taken instead when it exists. The folders searched are those of addInterfaceFolder (tests),
// then the "ui" folder of every image folder (Image.h: $ORVO_RESOURCES, the resources next to the
// executable or the build tree, the installed share folder).
//
// The format (version 1):
//
//   {
//     "format": "orvo-interface",        required, exactly this text
//     "version": 1,                      required
//     "view": { ...view... },            required: the root, which becomes the owner's view
//     "objects": [ ...object... ]        optional: screens made along with the file
//   }
//
//   view:
//   {
//     "class": "Button",                 required: a view class of the registry (InterfaceRegistry.h)
//     "frame": [x, y, width, height],    required: points, in the superview's space
//     "properties": { "title": "Edit" }, optional: set in the order written; each class says which
//                                        properties it has and of what type (its base's too)
//     "outlet": "button1",               optional: the owner's outlet this view is put into
//     "outlets": ["control1", "knob"],   optional: several outlets holding the same view
//     "actions": [                       optional, controls only: the owner's actions to run
//       { "event": "touchDown", "action": "showEditView" }
//     ],
//     "subviews": [ ...view... ]         optional: drawn in this order, the last on top
//   }
//
//   object:
//   {
//     "class": "AboutViewController",    required: a controller class of the registry
//     "interface": "AboutView",          optional: the interface file its view is loaded from
//     "outlet": "aboutViewController"    required: the owner's outlet it is put into
//   }
//
//   Property values by type: bool true/false; int a whole number (within 32 bits); number any
//   finite number; string text; color [r, g, b] or [r, g, b, a], components 0..1, device RGB;
//   point [x, y]; size [w, h]; rect [x, y, w, h]; font {"name": "Arial Bold", "size": 14};
//   image the name of a PNG of the resources ("knob_base.png"; a missing image is logged and
//   left out); enum one of the names the property lists (e.g. "center").
//   The toolkit's classes and their properties (a class has its base's too):
//     View: tag int, hidden bool, alpha number, backgroundColor color, clipsToBounds bool,
//       userInteractionEnabled bool, multipleTouchEnabled bool
//     Control (View): enabled, selected, highlighted bool
//     Button (Control): style "custom"|"rounded"; title, titleColor, backgroundImage, image, each
//       also with the suffix Highlighted, Disabled or Selected (titleHighlighted ...); font;
//       titleAlignment "left"|"center"|"right"; titleInset number; showsTouchWhenHighlighted,
//       adjustsImageWhenHighlighted, adjustsImageWhenDisabled bool
//     Label (View): text, font, textColor, textAlignment, numberOfLines int, enabled bool
//     TextField (Control): text, placeholder, font, textColor, textAlignment, borderStyle
//       "none"|"line"|"bezel"|"roundedRect", enablesReturnKeyAutomatically, autocorrection,
//       autocapitalization bool
//     ImageView (View): image, highlightedImage, highlighted bool, contentMode
//       "scaleToFill"|"aspectFit"|"center"|"topLeft"
//     ScrollView (View): contentSize size, contentOffset point, scrollEnabled bool
//     TextView (ScrollView): text, font, textColor, textInset number
//     ProgressView (View): progress number, progressTintColor, trackTintColor color
//   Controller classes: "ViewController", and those the screens register.
//   Events: touchDown, touchDownRepeat, touchDragInside, touchDragOutside, touchUpInside,
//   touchUpOutside, touchCancel, valueChanged, editingDidBegin, editingChanged, editingDidEnd,
//   editingDidEndOnExit.
//   Any other key, a value of the wrong type, an unknown class, property, event, outlet or
//   action is an error.
//
// Loading is all or nothing: the file is read and checked, the whole tree is built and every
// outlet and action is matched with the owner before anything reaches the owner. Then the
// outlets are set, the actions connected (target: the owner, name: the action's name), and every
// view that has a wake-up hook (InterfaceAwake) is woken, in the order of the file (a view
// before its subviews). On any error the owner is untouched and the error names the file and the
// place in it. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/ui/Control.h"
#include "platform/ui/Idiom.h"
#include "platform/ui/View.h"

namespace orvo::ui {

class ViewController;

// Views with a wake-up hook: run once the file's tree is built and connected.
class InterfaceAwake {
public:
    virtual ~InterfaceAwake() = default;
    virtual void awakeFromInterface() = 0;
};

// The readable name of a C++ type (for error messages).
std::string readableTypeName(const std::type_info& type);

// What an owner offers a file to connect to: its outlets and actions by name.
class InterfaceConnections {
public:
    // An outlet holding a view of type T (View or a subclass) or a controller of type T
    // (ViewController or a subclass); the file's object must be a T.
    template <class T>
    void outlet(std::string name, std::shared_ptr<T>& slot) {
        static_assert(std::is_base_of_v<View, T> || std::is_base_of_v<ViewController, T>,
                      "outlets hold views or view controllers");
        Outlet o;
        o.name = std::move(name);
        o.typeName = readableTypeName(typeid(T));
        if constexpr (std::is_base_of_v<View, T>) {
            o.setView = [&slot](const std::shared_ptr<View>& v, bool commit) {
                auto typed = std::dynamic_pointer_cast<T>(v);
                if (typed && commit) slot = std::move(typed);
                return typed != nullptr;
            };
        } else {
            o.setController = [&slot](const std::shared_ptr<ViewController>& c, bool commit) {
                auto typed = std::dynamic_pointer_cast<T>(c);
                if (typed && commit) slot = std::move(typed);
                return typed != nullptr;
            };
        }
        outlets_.push_back(std::move(o));
    }
    // An action a control of the file may send.
    void action(std::string name, Control::Action run) { actions_.push_back(Action{std::move(name), std::move(run)}); }
    // The same, for an action that only wants the sender.
    void action(std::string name, std::function<void(Control& sender)> run) {
        actions_.push_back(Action{std::move(name), [run = std::move(run)](Control& c, const TouchEvent*) { run(c); }});
    }

    struct Outlet {
        std::string name;
        std::string typeName;
        // Check (commit false) or set (commit true); whether the object has the outlet's type.
        std::function<bool(const std::shared_ptr<View>&, bool commit)> setView;
        std::function<bool(const std::shared_ptr<ViewController>&, bool commit)> setController;
    };
    struct Action {
        std::string name;
        Control::Action run;
    };
    const Outlet* findOutlet(std::string_view name) const;
    const Action* findAction(std::string_view name) const;

private:
    std::vector<Outlet> outlets_;
    std::vector<Action> actions_;
};

// The object an interface file is loaded for (a screen, the application delegate).
class InterfaceOwner {
public:
    virtual ~InterfaceOwner() = default;
    // Lists the outlets and actions; called once per load. The references handed to outlet()
    // must stay valid during the load.
    virtual void declareConnections(InterfaceConnections& connections) {}
};

struct InterfaceLoadResult {
    std::shared_ptr<View> view;  // the root; null on failure
    std::string path;            // the file read (empty when none was found)
    std::string error;           // on failure: what went wrong, naming the file

    bool ok() const { return view != nullptr; }
};

// The file for a screen name at an idiom ("<name>-iPad.json" first at the tablet), or none.
// Names holding "/", "\\" or "..", or empty names, are never looked up.
std::optional<std::string> findInterfaceFile(std::string_view name, Idiom idiom);

// Loads the interface file of name for owner (may be null when the file connects nothing).
InterfaceLoadResult loadInterface(std::string_view name, InterfaceOwner* owner, Idiom idiom = interfaceIdiom());
// Loads from a given file path, or from JSON text (label names it in errors).
InterfaceLoadResult loadInterfaceFile(const std::string& path, InterfaceOwner* owner);
InterfaceLoadResult loadInterfaceText(std::string_view json, const std::string& label, InterfaceOwner* owner);

// Folders searched before the resources (tests); clearInterfaceFolders removes them.
void addInterfaceFolder(const std::string& folder);
void clearInterfaceFolders();
std::vector<std::string> interfaceFolders();

// The largest interface file read, in bytes, and the deepest view nesting accepted.
inline constexpr int64_t kMaxInterfaceFileBytes = 4 * 1024 * 1024;
inline constexpr int kMaxInterfaceDepth = 64;

}  // namespace orvo::ui
