// The registry of classes that interface files may name: view classes with their properties,
// and screen (view controller) classes.
//
// A view class is registered with its base class (whose properties it inherits) and a factory
// that makes an instance for a frame. A property has a name, a type and a setter; the loader
// checks the file's value against the type before the setter runs, so setters see only valid
// values. The toolkit's own classes are registered on first use of shared(): "View", "Button",
// "Label", "ImageView", "TextField", "TextView", "ScrollView", "ProgressView" (and their
// properties, listed in InterfaceRegistry.cpp). The screens' code registers its own classes
// (e.g. `registry.registerView<OrvoButton>("OrvoButton", "View")`) before loading files.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui/Color.h"
#include "platform/ui/Font.h"
#include "platform/ui/Geometry.h"
#include "platform/ui/Image.h"
#include "platform/ui/View.h"

namespace orvo::ui {

class ViewController;

enum class PropertyType { Bool, Int, Number, String, Color, Point, Size, Rect, Font, Image, Enum };
const char* propertyTypeName(PropertyType type);

// A checked property value; the member of the property's type is set.
struct PropertyValue {
    PropertyType type = PropertyType::Bool;
    bool boolean = false;
    int32_t integer = 0;
    float number = 0.0f;
    std::string string;  // String, Image (its name), Enum (its name)
    Color color;
    Point point;
    Size size;
    Rect rect;
    Font font;
    ImagePtr image;      // Image: null when the named image was not found
    int enumIndex = 0;   // Enum: the index of the name in the property's list
};

class InterfaceRegistry {
public:
    using ViewFactory = std::function<std::shared_ptr<View>(const Rect& frame)>;
    using ControllerFactory = std::function<std::shared_ptr<ViewController>()>;
    // Sets the value; false when the view is not of the C++ type the property was declared for.
    using Setter = std::function<bool(View& view, const PropertyValue& value)>;

    struct PropertyDef {
        std::string name;
        PropertyType type;
        std::vector<std::string> enumNames;
        std::string className;  // the class that declared it (its setter expects that type)
        Setter apply;
    };

    // The registry of the process, with the toolkit's classes in it.
    static InterfaceRegistry& shared();
    // An empty registry (tests); registerStandardClasses fills in the toolkit's classes.
    InterfaceRegistry() = default;
    void registerStandardClasses();

    // Registers (or replaces) a view class. base: a registered class or empty.
    void registerView(std::string name, std::string base, ViewFactory factory);
    template <class T>
    void registerView(std::string name, std::string base = "View") {
        registerView(std::move(name), std::move(base),
                     [](const Rect& frame) -> std::shared_ptr<View> { return std::make_shared<T>(frame); });
    }
    bool hasView(std::string_view name) const { return views_.find(name) != views_.end(); }
    // Makes a view of a registered class; null for an unknown one.
    std::shared_ptr<View> makeView(std::string_view name, const Rect& frame) const;

    // A property of className (and the classes based on it); the setter gets a T (the class's
    // C++ type or a base of it).
    template <class T>
    void addProperty(const std::string& className, std::string property, PropertyType type,
                     std::function<void(T&, const PropertyValue&)> apply, std::vector<std::string> enumNames = {}) {
        addPropertyDef(className, PropertyDef{std::move(property), type, std::move(enumNames), className,
                                              [apply = std::move(apply)](View& v, const PropertyValue& value) {
                                                  T* t = dynamic_cast<T*>(&v);
                                                  if (t != nullptr) apply(*t, value);
                                                  return t != nullptr;
                                              }});
    }
    // The property as seen from className: its own, else its bases'; null when none has it.
    const PropertyDef* findProperty(std::string_view className, std::string_view property) const;
    // Whether className is ancestor or based on it.
    bool isA(std::string_view className, std::string_view ancestor) const;

    void registerController(std::string name, ControllerFactory factory);
    template <class T>
    void registerController(std::string name) {
        registerController(std::move(name), []() -> std::shared_ptr<ViewController> { return std::make_shared<T>(); });
    }
    bool hasController(std::string_view name) const { return controllers_.find(name) != controllers_.end(); }
    std::shared_ptr<ViewController> makeController(std::string_view name) const;

private:
    struct ViewClass {
        std::string base;
        ViewFactory factory;
        std::vector<PropertyDef> properties;
    };
    void addPropertyDef(const std::string& className, PropertyDef def);

    std::map<std::string, ViewClass, std::less<>> views_;
    std::map<std::string, ControllerFactory, std::less<>> controllers_;
};

}  // namespace orvo::ui
