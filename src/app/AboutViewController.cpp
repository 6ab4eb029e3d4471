// The about screen: credits, links and the log report.
#include "app/AboutViewController.h"

#include "app/KVTView.h"
#include "host/midi/MidiHandler.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/UserDefaults.h"

namespace orvo::app {

namespace {
// Runs the about screen: it shows and hides itself over the main screen's view, opens the
// configured links and mails the log. The four address getters go through setting(), which prefers
// a non-empty user default and otherwise returns the built-in fallback, so an emptied setting
// behaves like a missing one. The interface file reaches the methods by the names given in
// declareConnections. The log mail is presented and dismissed by the main controller, with this
// object as the composer's delegate.
std::string setting(const char* key, const char* fallback) {
    if (UserDefaults* defaults = UserDefaults::shared()) {
        if (auto value = defaults->getString(key); value && !value->empty()) return *value;
    }
    return fallback;
}
}  // namespace

std::string AboutViewController::makerUrl() { return setting(kMakerUrlKey, kDefaultMakerUrl); }
std::string AboutViewController::partner1Url() { return setting(kPartner1UrlKey, kDefaultPartner1Url); }
std::string AboutViewController::partner2Url() { return setting(kPartner2UrlKey, kDefaultPartner2Url); }
std::string AboutViewController::supportAddress() { return setting(kSupportAddressKey, kDefaultSupportAddress); }

void AboutViewController::declareConnections(ui::InterfaceConnections& connections) {
    connections.outlet("aboutImageView", aboutImageView_);
    connections.action("showAbout", [this](ui::Control& sender) { showAbout(&sender); });
    connections.action("hideAbout", [this](ui::Control& sender) { hideAbout(&sender); });
    connections.action("linkHalvane", [this](ui::Control& sender) { linkHalvane(&sender); });
    connections.action("linkPartner1", [this](ui::Control& sender) { linkPartner1(&sender); });
    connections.action("linkPartner2", [this](ui::Control& sender) { linkPartner2(&sender); });
    connections.action("emailLog", [this](ui::Control& sender) { emailLog(&sender); });
}

void AboutViewController::viewDidLoad() {
    BaseViewController::viewDidLoad();
    // The outlet is already set when an interface file supplied the image view; a second one is
    // made only without it. Index 0 puts it behind the view's other subviews.
    if (!aboutImageView_) {
        aboutImageView_ = std::make_shared<ui::ImageView>(view()->bounds());
        view()->insertSubview(aboutImageView_, 0);
    }
}

void AboutViewController::showAbout(ui::Control*) {
    const std::shared_ptr<ui::View>& v = view();
    if (aboutImageView_) aboutImageView_->setImage(ui::Image::named("credits.png"));
    BaseViewController* main = mainViewController();
    // When this controller is itself the main one, going on would add its view to itself.
    if (main == nullptr || main == this || !v) return;
    const std::shared_ptr<ui::View>& mainView = main->view();
    if (!mainView) return;
    mainView->addSubview(v);
    mainView->bringSubviewToFront(v.get());
}

void AboutViewController::hideAbout(ui::Control*) {
    // Asking isViewLoaded() first keeps a hide without a preceding show from touching the view.
    if (isViewLoaded()) view()->removeFromSuperview();
    if (aboutImageView_) aboutImageView_->setImage(nullptr);
}

void AboutViewController::linkHalvane(ui::Control*) { KVTOpenURL(makerUrl()); }
void AboutViewController::linkPartner1(ui::Control*) { KVTOpenURL(partner1Url()); }
void AboutViewController::linkPartner2(ui::Control*) { KVTOpenURL(partner2Url()); }

void AboutViewController::emailLog(ui::Control*) {
    // Comes before the log is read below, so that the controller map can be among the reported
    // lines.
    MidiHandler::debugMappings();
    MailComposerBackend& backend = mailComposerBackend();
    if (!backend.canSendMail()) return;
    MailMessage message;
    message.toRecipients.push_back(supportAddress());
    message.subject = std::string(kAppDisplayName) + " Log Report";
    // A log that can't be read gives an empty body; the mail is still offered.
    message.body = ::OrvoGetLogFromFile(kLogReportLines).value_or(std::string());
    message.isHTML = false;
    std::shared_ptr<ui::ViewController> composer = backend.makeComposer(message, this);
    BaseViewController* main = mainViewController();
    if (!composer || main == nullptr) return;
    main->presentModalViewController(composer, true);
}

void AboutViewController::mailComposeControllerDidFinish(ui::ViewController&, MailComposeResult) {
    if (BaseViewController* main = mainViewController()) main->dismissModalViewController(true);
}

}  // namespace orvo::app
