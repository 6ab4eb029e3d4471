// Draws the application's images and writes them as PNG at 1x and @2x into a folder.
//
// make-artwork <folder>     writes every registered image
// make-artwork --list       prints the registered image names, one a line
#include <cstdio>
#include <cstring>
#include <string>

#include "artwork/Artwork.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-artwork <folder> | --list\n");
        return 2;
    }
    const auto& images = orvo::artwork::ArtworkRegistry::shared().images();
    if (std::strcmp(argv[1], "--list") == 0) {
        for (const auto& image : images) std::printf("%s\n", image.name.c_str());
        return 0;
    }
    const std::string folder = argv[1];
    int failures = 0;
    for (const auto& image : images) {
        for (int scale : {1, 2}) {
            std::string error;
            if (!orvo::artwork::writeArtwork(image, folder, scale, error)) {
                std::fprintf(stderr, "make-artwork: %s\n", error.c_str());
                ++failures;
            }
        }
    }
    return failures == 0 ? 0 : 1;
}
