// Tests of percent escapes, their strict reversal, and date texts.
#include "platform/base/DateText.h"
#include "platform/base/PercentEscape.h"

#include "support/PlatformTestSupport.h"

#include <ctime>
#include <optional>
#include <unicode/ucal.h>

#include <gtest/gtest.h>

namespace {

TEST(PercentEscapeTest, EscapesEveryByteButTheUnreservedOnes) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"My Sound", "My%20Sound"},
        {"é", "%C3%A9"},
        {"~._-", "~._-"},
        {"AZaz09", "AZaz09"},
        {"a/b", "a%2Fb"},
        {"100%", "100%25"},
        {"line\r\nBcc: x", "line%0D%0ABcc%3A%20x"},
        {std::string("nul\0byte", 8), "nul%00byte"},
        {"\xFF", "%FF"},
        {"", ""},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(orvo::percentEscape(text), expected);
    }
}

TEST(PercentEscapeTest, UnescapesOnlyWholeEscapesIntoStrictUtf8) {
    using Result = std::optional<std::string>;
    const std::vector<std::pair<std::string, Result>> cases = {
        {"a%20b.wav", "a b.wav"},
        {"a+b", "a+b"},
        {"%c3%A9", "\xC3\xA9"},
        {"%2E%2E%2F", "../"},
        {"plain", "plain"},
        {"", ""},
        {"%", std::nullopt},
        {"%4", std::nullopt},
        {"abc%", std::nullopt},
        {"%G0", std::nullopt},
        {"%+20", std::nullopt},
        {"% 20", std::nullopt},
        {"%00", std::nullopt},
        {std::string("a\0b", 3), std::nullopt},
        {"%C0%AE", std::nullopt},        // overlong "."
        {"%C0%AF", std::nullopt},        // overlong "/"
        {"%E0%80%AE", std::nullopt},     // three-byte overlong "."
        {"%F0%80%80%AE", std::nullopt},  // four-byte overlong "."
        {"%ED%A0%80", std::nullopt},     // a surrogate
        {"%F4%90%80%80", std::nullopt},  // above U+10FFFF
        {"%F5%80%80%80", std::nullopt},
        {"%C3", std::nullopt},           // a cut sequence
        {"%E2%80", std::nullopt},
        {"%80", std::nullopt},           // a lone trail byte
        {"\xFF", std::nullopt},
        {"%E2%80%A8", "\xE2\x80\xA8"},    // U+2028 is valid text
        {"%F4%8F%BF%BF", "\xF4\x8F\xBF\xBF"},  // U+10FFFF
        {"%ED%9F%BF", "\xED\x9F\xBF"},  // U+D7FF, just below the surrogates
        {"%25", "%"},
        {"%2525", "%25"},                // one pass only
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(orvo::percentUnescape(text), expected);
    }
}

TEST(PercentEscapeTest, UnescapeReversesEscape) {
    for (const std::string text : {"My Sound.wav", "é ü/../x", "it's 100%", "\xE2\x80\xA8"}) {
        EXPECT_EQ(orvo::percentUnescape(orvo::percentEscape(text)), text);
    }
}

// TZ and ICU's default zone set to UTC for the test, and put back after it.
class DateTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        UErrorCode status = U_ZERO_ERROR;
        savedZoneLength_ = ucal_getDefaultTimeZone(savedZone_, kZoneChars, &status);
        ASSERT_TRUE(U_SUCCESS(status));
        env_.emplace();
        env_->set("TZ", "UTC");
        ::tzset();
        ucal_setDefaultTimeZone(u"UTC", &status);
        ASSERT_TRUE(U_SUCCESS(status));
    }
    void TearDown() override {
        env_.reset();
        ::tzset();
        savedZone_[savedZoneLength_] = 0;
        UErrorCode status = U_ZERO_ERROR;
        ucal_setDefaultTimeZone(savedZone_, &status);
    }

private:
    static constexpr int32_t kZoneChars = 100;
    UChar savedZone_[kZoneChars + 1] = {};
    int32_t savedZoneLength_ = 0;
    std::optional<orvo::test::ScopedEnv> env_;
};

// 2026-12-19 17:08:00 UTC.
const std::chrono::system_clock::time_point kWhen = std::chrono::system_clock::from_time_t(1'797'700'080);

// ICU puts a narrow no-break space (U+202F) or a plain one before AM/PM, depending on its version.
std::string plainSpaces(std::string text) {
    for (const std::string& space : {std::string("\u202F"), std::string("\u00A0")}) {
        for (size_t at = text.find(space); at != std::string::npos; at = text.find(space))
            text.replace(at, space.size(), " ");
    }
    return text;
}

TEST_F(DateTextTest, MediumDateAndShortTimeInTheLocale) {
    const std::string us = plainSpaces(orvo::mediumDateShortTime(kWhen, "en_US"));
    EXPECT_NE(us.find("Dec 19, 2026"), std::string::npos) << us;
    EXPECT_NE(us.find("5:08 PM"), std::string::npos) << us;

    const std::string de = plainSpaces(orvo::mediumDateShortTime(kWhen, "de_DE"));
    EXPECT_NE(de.find("19.12.2026"), std::string::npos) << de;
    EXPECT_NE(de.find("17:08"), std::string::npos) << de;
    EXPECT_EQ(de.find("PM"), std::string::npos) << de;
}

TEST_F(DateTextTest, TheDefaultLocaleGivesSomeText) { EXPECT_FALSE(orvo::mediumDateShortTime(kWhen).empty()); }

}  // namespace
