// View controllers: loading on first use, the appearance calls and modal presentation.
#include "platform/ui/controls/ViewController.h"

#include "platform/base/OrvoLog.h"
#include "platform/ui/Application.h"
#include "platform/ui/Window.h"

namespace orvo::ui {
namespace {

// Loads a controller's view on demand and moves controllers on and off the window, calling the
// appearance hooks around each change. A presenter owns its modal controller through a shared
// pointer, while the pointer back is raw, so dismissal and the destructor both clear it. Modals
// can form a chain, each controller showing at most one.
Window* windowFor(View* view) {
    if (view != nullptr && view->window() != nullptr) return view->window();
    Application* app = Application::shared();
    return app != nullptr ? &app->window() : nullptr;
}

}  // namespace

ViewController::~ViewController() {
    // A modal screen outliving its presenter must not point back at it.
    if (modal_) modal_->presenter_ = nullptr;
}

const std::shared_ptr<View>& ViewController::view() {
    if (!view_ && !loading_) {
        // Makes view() return null instead of loading again when loadView calls it, and keeps
        // setView from running viewDidLoad there, so the call below is the only one.
        loading_ = true;
        loadView();
        if (!view_) {
            // No file and no view made by code: an empty screen of the window's size.
            const Size size = logicalSize(interfaceIdiom());
            view_ = std::make_shared<View>(Rect{Point{}, size});
        }
        loading_ = false;
        viewDidLoad();
    }
    return view_;
}

void ViewController::setView(std::shared_ptr<View> view) {
    // Read before the assignment, which would hide that there was no view.
    const bool first = !view_ && !loading_;
    view_ = std::move(view);
    if (first && view_) viewDidLoad();
}

void ViewController::loadView() {
    if (interfaceName_.empty()) return;
    InterfaceLoadResult result = loadInterface(interfaceName_, this);
    if (result.ok()) {
        loadError_.clear();
        view_ = std::move(result.view);
        return;
    }
    // view_ stays null on failure, which makes view() supply the empty screen.
    loadError_ = result.error;
    OrvoLog("Interface %s not loaded: %s", interfaceName_.c_str(), loadError_.c_str());
}

bool ViewController::presentModalViewController(const std::shared_ptr<ViewController>& controller, bool animated) {
    if (!controller || controller.get() == this || modal_ || controller->presenter_ != nullptr) return false;
    Window* window = windowFor(isViewLoaded() ? view_.get() : nullptr);
    if (window == nullptr) return false;
    // Loads the view if needed, so viewDidLoad runs before either controller's appearance hooks.
    const std::shared_ptr<View>& shown = controller->view();
    shown->setFrame(window->bounds());
    modal_ = controller;
    controller->presenter_ = this;
    viewWillDisappear(animated);
    controller->viewWillAppear(animated);
    window->addSubview(shown);
    controller->viewDidAppear(animated);
    viewDidDisappear(animated);
    return true;
}

void ViewController::dismissModalViewController(bool animated) {
    if (!modal_) {
        // The presenter gives up its ownership in this call, which may destroy this controller, so
        // no member may be used afterwards.
        if (presenter_ != nullptr) presenter_->dismissModalViewController(animated);
        return;
    }
    // A modal screen that presents one itself takes that one away first.
    if (modal_->modal_) modal_->dismissModalViewController(animated);
    // Keeps the leaving controller alive through its last hooks; modal_ is already empty when they
    // run.
    std::shared_ptr<ViewController> leaving = std::move(modal_);
    modal_.reset();
    leaving->presenter_ = nullptr;
    viewWillAppear(animated);
    leaving->viewWillDisappear(animated);
    if (leaving->isViewLoaded()) leaving->view_->removeFromSuperview();
    leaving->viewDidDisappear(animated);
    viewDidAppear(animated);
}

void ViewController::addViewTo(View& parent) {
    const std::shared_ptr<View>& v = view();
    viewWillAppear(false);
    parent.addSubview(v);
    viewDidAppear(false);
}

void ViewController::removeViewFromSuperview() {
    // Without a superview no hooks run, so a second call does nothing.
    if (!isViewLoaded() || view_->superview() == nullptr) return;
    viewWillDisappear(false);
    view_->removeFromSuperview();
    viewDidDisappear(false);
}

}  // namespace orvo::ui
