// Points the control tests' log and settings into the build tree instead of the user's folders.
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

namespace {

class ControlsTestHome final : public ::testing::Environment {
public:
    void SetUp() override {
        std::error_code ignored;
        std::filesystem::create_directories(ORVO_TEST_HOME, ignored);
        ::setenv("ORVO_HOME", ORVO_TEST_HOME, 0);  // a home given from outside stays
    }
};

[[maybe_unused]] const ::testing::Environment* const kHome = ::testing::AddGlobalTestEnvironment(new ControlsTestHome);

}  // namespace
