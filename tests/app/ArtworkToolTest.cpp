// Tests of the artwork tool: every registered image is written at both scales, at the right size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ui/Image.h"

namespace {

namespace fs = std::filesystem;

std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buf[512];
    while (std::fgets(buf, sizeof buf, pipe) != nullptr) out += buf;
    ::pclose(pipe);
    return out;
}

std::string atScale2(const std::string& name) {
    const size_t dot = name.rfind('.');
    return name.substr(0, dot) + "@2x" + name.substr(dot);
}

TEST(ArtworkToolTest, WritesEveryImageAtBothScales) {
    const fs::path dir = fs::temp_directory_path() / ("artwork_test_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(std::system((std::string(ORVO_ARTWORK_TOOL) + " " + dir.string()).c_str()), 0);

    std::vector<std::string> names;
    std::istringstream list(run(std::string(ORVO_ARTWORK_TOOL) + " --list"));
    for (std::string line; std::getline(list, line);)
        if (!line.empty()) names.push_back(line);
    for (const char* required : {"value_back.png", "Default-Landscape.png", "credits.png"})
        EXPECT_NE(std::find(names.begin(), names.end(), required), names.end()) << required;

    for (const std::string& name : names) {
        auto one = orvo::ui::Image::fromFile((dir / name).string(), 1.0f);
        auto two = orvo::ui::Image::fromFile((dir / atScale2(name)).string(), 2.0f);
        ASSERT_TRUE(one) << name;
        ASSERT_TRUE(two) << atScale2(name);
        EXPECT_EQ(one->size(), two->size()) << name;  // the same size in points
    }
    fs::remove_all(dir);
}

TEST(ArtworkToolTest, RefusesAFolderThatCannotBeWritten) {
    EXPECT_NE(std::system((std::string(ORVO_ARTWORK_TOOL) + " /nonexistent/folder 2>/dev/null").c_str()), 0);
}

}  // namespace
