// The function that opens a link through the application.
#include "app/KVTView.h"

#include "platform/ui/Application.h"

namespace orvo::app {

bool KVTOpenURL(const std::string& url) {
    ui::Application* app = ui::Application::shared();
    return app != nullptr && app->openURL(url);
}

}  // namespace orvo::app
