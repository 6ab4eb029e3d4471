// View controllers: a screen whose view is loaded on first use from its interface file.
//
// How it works: view() loads the view the first time it is asked for: loadView() reads the
// interface file named by interfaceName() (its "-iPad" variant at the tablet idiom) with this
// controller as the owner, so the file's outlets and actions go to the controller's
// declareConnections; then viewDidLoad() runs once. When the file cannot be loaded the error is
// logged and kept (loadError()), and the screen gets an empty view of the window's size, so a
// broken resource never leaves a half-built screen. A controller presents another modally over
// the whole window and dismisses it again; appearing and disappearing are reported to both with
// viewWillAppear/viewDidAppear and viewWillDisappear/viewDidDisappear. Changes apply at once
// (animated is accepted and ignored). Main thread only.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/controls/InterfaceFile.h"
#include "platform/ui/View.h"

namespace orvo::ui {

class Window;

class ViewController : public InterfaceOwner, public std::enable_shared_from_this<ViewController> {
public:
    ViewController() = default;
    explicit ViewController(std::string interfaceName) : interfaceName_(std::move(interfaceName)) {}
    ~ViewController() override;
    ViewController(const ViewController&) = delete;
    ViewController& operator=(const ViewController&) = delete;

    const std::string& interfaceName() const { return interfaceName_; }
    // Takes effect for a view not loaded yet.
    void setInterfaceName(std::string name) { interfaceName_ = std::move(name); }

    // The view, loaded on first use (see above); null only while loadView runs.
    const std::shared_ptr<View>& view();
    bool isViewLoaded() const { return view_ != nullptr; }
    // Gives the controller a view made by code (viewDidLoad runs when it had none).
    void setView(std::shared_ptr<View> view);
    // Why the interface file could not be loaded; empty when it was.
    const std::string& loadError() const { return loadError_; }

    // Screen life cycle; empty hooks for the screens to fill.
    virtual void viewDidLoad() {}
    virtual void viewWillAppear(bool animated) {}
    virtual void viewDidAppear(bool animated) {}
    virtual void viewWillDisappear(bool animated) {}
    virtual void viewDidDisappear(bool animated) {}

    // Modal presentation over the window this controller's view is in (the application's
    // window when it is in none). False when there is no window, controller is null or this
    // one, or a modal screen is shown already.
    bool presentModalViewController(const std::shared_ptr<ViewController>& controller, bool animated);
    // Dismisses the modal screen this controller shows or, when it shows none, the one it is
    // shown as. Nothing happens when there is neither.
    void dismissModalViewController(bool animated);
    ViewController* modalViewController() const { return modal_.get(); }
    ViewController* presentingViewController() const { return presenter_; }

    // Puts the view into parent (on top) / takes it off, with the appearance calls.
    void addViewTo(View& parent);
    void removeViewFromSuperview();

protected:
    // Loads the view; overriding screens set it with setView.
    virtual void loadView();

private:
    void finishLoading();

    std::string interfaceName_;
    std::shared_ptr<View> view_;
    std::string loadError_;
    bool loading_ = false;
    std::shared_ptr<ViewController> modal_;
    ViewController* presenter_ = nullptr;
};

using ViewControllerPtr = std::shared_ptr<ViewController>;

}  // namespace orvo::ui
