// The about screen: the credits image, links to the maker's and two partners' web sites, and
// the log report by e-mail.
#pragma once

#include <memory>
#include <string>

#include "app/BaseViewController.h"
#include "platform/mail/MailComposer.h"
#include "platform/ui/controls/ImageView.h"

namespace orvo::app {

class AboutViewController : public BaseViewController, public MailComposerDelegate {
public:
    // User-default keys of the addresses, and their defaults.
    static constexpr const char* kMakerUrlKey = "AboutMakerURL";
    static constexpr const char* kPartner1UrlKey = "AboutPartner1URL";
    static constexpr const char* kPartner2UrlKey = "AboutPartner2URL";
    static constexpr const char* kSupportAddressKey = "AboutSupportAddress";
    static constexpr const char* kDefaultMakerUrl = "https://orvosynth.org/";
    static constexpr const char* kDefaultPartner1Url = "https://www.debian.org/";
    static constexpr const char* kDefaultPartner2Url = "https://www.cairographics.org/";
    static constexpr const char* kDefaultSupportAddress = "support@orvosynth.org";
    static constexpr const char* kAppDisplayName = "OrvoSynth";
    static constexpr int kLogReportLines = 200;

    AboutViewController() : BaseViewController("AboutView") {}
    explicit AboutViewController(std::string interfaceName) : BaseViewController(std::move(interfaceName)) {}

    void declareConnections(ui::InterfaceConnections& connections) override;
    // The view made without an interface file gets its image view here.
    void viewDidLoad() override;

    const std::shared_ptr<ui::ImageView>& aboutImageView() const { return aboutImageView_; }

    // Puts "credits.png" into the image view and the screen on top of the main screen's view.
    void showAbout(ui::Control* sender);
    // Takes the screen off and clears the image.
    void hideAbout(ui::Control* sender);
    void linkHalvane(ui::Control* sender);
    void linkPartner1(ui::Control* sender);
    void linkPartner2(ui::Control* sender);
    // Logs the controller map, then offers the last log lines by mail when mail can be composed.
    void emailLog(ui::Control* sender);
    void mailComposeControllerDidFinish(ui::ViewController& composer, MailComposeResult result) override;

    // The configured addresses (user defaults, else the defaults above).
    static std::string makerUrl();
    static std::string partner1Url();
    static std::string partner2Url();
    static std::string supportAddress();

private:
    std::shared_ptr<ui::ImageView> aboutImageView_;
};

}  // namespace orvo::app
