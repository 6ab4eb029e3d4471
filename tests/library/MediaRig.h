// The media library on a prepared main screen (the recorder's rig: real host, rack and
// sequencers, the null device pumped by hand), with writers of the files it lists.
#pragma once

#include <fstream>
#include <string>
#include <vector>

#include "library/MediaViewController.h"
#include "library/TapeRig.h"
#include "support/MediaTestFiles.h"

namespace orvo::test {

class MediaRig : public TapeRig {
public:
    explicit MediaRig(ui::Idiom idiom = ui::Idiom::Tablet, float scale = 1.0f)
        : TapeRig(idiom, nullptr, {}, scale) {}

    std::string path(const std::string& name) const { return mediaDir() + "/" + name; }
    void write(const std::string& name, const std::string& data) {
        std::ofstream(path(name), std::ios::binary) << data;
    }
    // Shows the media screen (its list read anew).
    library::MediaViewController& show() {
        main().showMediaView(nullptr);
        auto* media = dynamic_cast<library::MediaViewController*>(main().screen(app::Screen::Media));
        EXPECT_NE(media, nullptr);
        return *media;
    }
    library::MediaViewController& select(const std::string& name) {
        library::MediaViewController& media = show();
        media.selectName(name);
        EXPECT_EQ(media.getSelectedName(), name);
        return media;
    }
    static std::vector<std::string> shown(const library::MediaViewController& media) {
        std::vector<std::string> names;
        for (const auto& item : media.fileList()) names.push_back(item->name());
        return names;
    }
    ui::AlertView* alert() {
        for (const auto& v : screen.ui.window.rootView().subviews())
            if (auto* a = dynamic_cast<ui::AlertView*>(v.get()); a != nullptr && a->isVisible()) return a;
        return nullptr;
    }
    void closeAlert() {
        if (ui::AlertView* a = alert()) a->dismissWithClickedButtonIndex(0);
    }
    std::string coding() { return rack().getCoding(main().currentInstrument()); }
    std::string keptCoding() { return rack().getKeptEditsCoding(main().currentInstrument()); }
    // A program of the bank other than the current one, as a coding.
    std::string otherProgram(int32_t program = 3) {
        return rack().getProgramCoding(program, main().currentInstrument());
    }
};

}  // namespace orvo::test
