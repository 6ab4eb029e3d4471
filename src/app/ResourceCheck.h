// The start-up check of the resources: every file the application reads at start-up is there and sound.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvo::app {

struct ResourceProblem {
    std::string name;  // the file name ("wave_3.bin", "MainView.json")
    std::string what;  // "missing", or "damaged: <reason>"
};

// Checks the resources in resourceDir once, before the engine is built, and gives the first
// problem found, none when all is well. In this order: the wave files (each there, as long as
// the engine reads, every value finite), the factory bank "DefaultBank0" (every program of the
// instrument's bank reads in full), the click samples (libsndfile opens them), the images the
// start-up shows (they decode as PNG) and the interface files ui/<name>.json of
// interfaceFiles (they are there). Reads about 5 MB; decodes the images.
std::optional<ResourceProblem> checkResources(const std::string& resourceDir,
                                              const std::vector<std::string>& interfaceFiles = {});

// The alert's text for a problem: "OrvoSynth cannot start: the resource "wave_3.bin" is
// missing. Reinstall OrvoSynth." (or "is damaged (<reason>)").
std::string resourceProblemMessage(const ResourceProblem& problem);

}  // namespace orvo::app
