// Number text that ignores the locale.
#include "engine/core/NumberText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using namespace orvo;

// Checks that numbers are written and parsed with a decimal point whatever the C locale says. A
// parse must use the whole text and give a finite value in range, or it returns false. The last
// test switches the process-wide numeric locale and restores it at the end.
TEST(NumberText, GeneralFormIsPrintfG6) {
    const std::pair<float, const char*> cases[] = {
        {0.75f, "0.75"}, {1.0f / 3.0f, "0.333333"}, {1e-05f, "1e-05"}, {0.0f, "0"}, {1.0f, "1"}, {123456.7f, "123457"},
    };
    for (auto& [v, text] : cases) EXPECT_EQ(formatGeneral(v), text);
}

TEST(NumberText, ParsingAcceptsWholeNumbersOnly) {
    float f = -1.0f;
    EXPECT_TRUE(parseFloat("0.333333", f));
    EXPECT_EQ(f, 0.333333f);
    EXPECT_TRUE(parseFloat("1e-05", f));
    EXPECT_EQ(f, 1e-05f);
    EXPECT_TRUE(parseFloat("+0.5", f));
    EXPECT_EQ(f, 0.5f);
    for (const char* bad : {"", "nan", "inf", "-inf", "1e999", "0,5", "0.5x", "abc", "+", "+-1"}) {
        // The marker value shows that a failed parse leaves the output untouched.
        f = 7.0f;
        EXPECT_FALSE(parseFloat(bad, f)) << bad;
        EXPECT_EQ(f, 7.0f) << bad;
    }
    int32_t i = 0;
    EXPECT_TRUE(parseInt("288", i));
    EXPECT_EQ(i, 288);
    // 2147483648 is one more than an int32_t can hold.
    for (const char* bad : {"", "2147483648", "12a", "1.5", "+-3"}) EXPECT_FALSE(parseInt(bad, i)) << bad;
}

// A comma-decimal locale must change nothing in files and display texts.
TEST(NumberText, CommaLocaleChangesNothing) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the returned text, so it is copied.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no de_DE locale on this machine (scripts/install-deps makes one)";
    char buf[64];
    // Plain snprintf must print a comma here, or the checks below would prove nothing.
    std::snprintf(buf, sizeof buf, "%.2f", 0.5);
    EXPECT_STREQ(buf, "0,50") << "the locale is not in effect";

    EXPECT_EQ(formatGeneral(0.25f), "0.25");
    formatFixed(buf, sizeof buf, 0.5, 2);
    EXPECT_STREQ(buf, "0.50");
    float f = 0.0f;
    EXPECT_TRUE(parseFloat("0.125", f));
    EXPECT_EQ(f, 0.125f);
    EXPECT_FALSE(parseFloat("0,125", f));
    std::setlocale(LC_NUMERIC, saved.c_str());
}
