// The process entry of the application: one instance per user, then the main loop.
//
// A second start hands its URLs to the running instance over its socket, before it opens a
// window, audio or the engine, and exits 0 when they were all taken (else 1 with a message).
// Paths are made absolute first, against this process's working folder. The options of the
// application itself are read here; the rest (the idiom, URLs) go to the toolkit's options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/KeyboardSettings.h"
#include "app/KeyboardView.h"
#include "app/OrvoSynthAppDelegate.h"
#include "app/ViewRegistration.h"
#include "host/audio/AudioManager.h"
#include "library/LibraryRegistration.h"
#include "library/SoundCloudClient.h"
#include "host/rack/AudioRack.h"
#include "platform/base/OrvoLog.h"
#include "platform/base/RunLoop.h"
#include "platform/base/SingleInstance.h"
#include "platform/base/SystemInfo.h"
#include "platform/base/Url.h"
#include "platform/base/UserDefaults.h"
#include "platform/mail/DesktopMailComposer.h"
#include "platform/ui/Application.h"
#include "platform/ui/SdlBackend.h"
#include "platform/ui/controls/InterfaceRegistry.h"

namespace {

constexpr const char* kUsage = R"(Usage: orvosynth [options] [URL or file ...]

  --idiom phone|tablet   the screen layout (default: the setting, $ORVO_IDIOM, else tablet)
  --audio API            jack, pulse, alsa, null or auto (default auto: JACK when a server runs)
  --audio-device NAME    the output device of that API (default: its default device)
  --cpu-mhz N            choose the voices as for a processor of N MHz (also $ORVO_CPU_MHZ)
  --hold SECONDS         how long the start-up picture stays after preparation (1)
  --help                 this text

A second start while OrvoSynth runs hands its URLs to the running one and exits.
)";

struct AppArguments {
    orvo::app::AppDelegateOptions delegate;
    std::vector<std::string> rest;  // for the toolkit's options
    bool help = false;
    std::string error;
};

AppArguments readArguments(int argc, char** argv) {
    AppArguments a;
    a.rest.emplace_back(argc > 0 ? argv[0] : "orvosynth");
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto value = [&](std::string_view name) -> std::optional<std::string> {
            if (i + 1 >= argc) {
                a.error = std::string(name) + " needs a value";
                return std::nullopt;
            }
            return std::string(argv[++i]);
        };
        if (arg == "--") {
            for (; i < argc; ++i) a.rest.emplace_back(argv[i]);
            break;
        }
        if (arg == "--help" || arg == "-h") {
            a.help = true;
        } else if (arg == "--audio") {
            if (auto v = value(arg)) a.delegate.audioApi = *v;
        } else if (arg == "--audio-device") {
            if (auto v = value(arg)) a.delegate.audioDevice = *v;
        } else if (arg == "--cpu-mhz") {
            if (auto v = value(arg)) {
                a.delegate.cpuMhz = orvo::parseCpuMhz(*v);
                if (!a.delegate.cpuMhz) a.error = "--cpu-mhz takes a whole number of MHz";
            }
        } else if (arg == "--hold") {
            if (auto v = value(arg)) {
                char* end = nullptr;
                const double s = std::strtod(v->c_str(), &end);
                if (end == v->c_str() || *end != '\0' || !(s >= 0.0 && s <= 10.0))
                    a.error = "--hold takes seconds from 0 to 10";
                else
                    a.delegate.holdSeconds = s;
            }
        } else {
            a.rest.emplace_back(arg);
        }
        if (!a.error.empty()) break;
    }
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    AppArguments args = readArguments(argc, argv);
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    std::vector<const char*> rest;
    for (const std::string& s : args.rest) rest.push_back(s.c_str());
    orvo::ui::ApplicationOptions options =
        orvo::ui::ApplicationOptions::parse(static_cast<int>(rest.size()), rest.data());
    if (args.error.empty() && !options.error.empty()) args.error = options.error;
    if (!args.error.empty()) {
        std::fprintf(stderr, "orvosynth: %s (see --help)\n", args.error.c_str());
        return 2;
    }

    // From here on the process makes files of its own (the instance socket first): a close
    // must end it through the application, not kill it.
    orvo::ui::Application::catchTerminationSignals();
    orvo::RunLoop loop;
    orvo::RunLoop::setMain(&loop);
    std::error_code cwdError;
    const std::string cwd = std::filesystem::current_path(cwdError).string();
    for (std::string& url : options.urls) {
        std::string absolute = orvo::absoluteArgument(url, cwdError ? std::string() : cwd);
        if (absolute.empty()) {
            std::fprintf(stderr, "orvosynth: cannot make \"%s\" absolute: no working folder\n", url.c_str());
            return 2;
        }
        url = std::move(absolute);
    }
    orvo::SingleInstance instance;
    const orvo::SingleInstance::ClaimResult claim = instance.claim(loop, [](const std::string& url) {
        orvo::ui::Application* app = orvo::ui::Application::shared();
        return app != nullptr && app->handleOpenURL(url);
    });
    if (claim == orvo::SingleInstance::ClaimResult::kOtherRunning) {
        const orvo::SingleInstance::ForwardResult forwarded = orvo::SingleInstance::forward(options.urls);
        if (forwarded.allTaken()) return 0;
        if (!forwarded.error.empty())
            std::fprintf(stderr, "orvosynth: %s\n", forwarded.error.c_str());
        else
            std::fprintf(stderr, "orvosynth: the running OrvoSynth refused %zu of %zu URLs (see its log)\n",
                         forwarded.refused, options.urls.size());
        return 1;
    }
    if (claim == orvo::SingleInstance::ClaimResult::kError) {
        // Never a second instance by accident: without the socket nobody could tell it runs.
        std::fprintf(stderr, "orvosynth: %s\n", instance.error().c_str());
        return 1;
    }

    orvo::UserDefaults defaults(orvo::UserDefaults::defaultPath());
    orvo::UserDefaults::setShared(&defaults);
    orvo::app::KeyboardSettings keyboardSettings(defaults);
    keyboardSettings.registerDefaults();

    orvo::ui::InterfaceRegistry& registry = orvo::ui::InterfaceRegistry::shared();
    orvo::app::registerAppBaseClasses(registry);
    orvo::app::registerAppControlsClasses(registry);
    orvo::library::registerLibraryClasses(registry);
    orvo::app::registerKeyboardClasses(
        registry, orvo::AudioRack::sharedRack(), [] { return orvo::AudioManager::sharedManager().currentSampleTime(); },
        [&keyboardSettings](orvo::app::KeyboardView& keys) { keyboardSettings.applyTo(keys); });

    // Mail from every screen (the sound exports, the log report) goes through the desktop.
    orvo::DesktopMailComposerBackend mailBackend;
    orvo::setMailComposerBackend(&mailBackend);

    orvo::app::OrvoSynthAppDelegate delegate(args.delegate);
    delegate.setSharingFactory(orvo::library::SoundCloudClient::factory(loop));
    orvo::ui::Application app(options, std::make_unique<orvo::ui::SdlBackend>(), loop);
    const int status = app.run(delegate);
    orvo::setMailComposerBackend(nullptr);
    instance.release();
    orvo::UserDefaults::setShared(nullptr);
    return status;
}
