// Tests of property-list values: coercions, and reading and writing their XML form.
#include "platform/base/PropertyList.h"

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(PlistValue, CoercionsOfTextNumbersAndBooleans) {
    struct Case {
        PlistValue value;
        int32_t asInt;
        bool asBool;
        double asDouble;
        bool isNumber;  // toNumber gives asDouble rather than none
    };
    const Case cases[] = {
        {PlistValue("440"), 440, true, 440.0, true},
        {PlistValue("0"), 0, false, 0.0, true},
        {PlistValue("-3"), -3, true, -3.0, true},
        {PlistValue(" 7 "), 7, true, 7.0, true},
        {PlistValue("+12"), 12, true, 12.0, true},
        {PlistValue("2.5"), 2, true, 2.5, true},
        {PlistValue("-2.9"), -2, true, -2.9, true},
        {PlistValue("YES"), 1, true, 1.0, true},
        {PlistValue("yes"), 1, true, 1.0, true},
        {PlistValue("true"), 1, true, 1.0, true},
        {PlistValue("NO"), 0, false, 0.0, true},
        {PlistValue("false"), 0, false, 0.0, true},
        {PlistValue("abc"), 0, false, 0.0, false},
        {PlistValue(""), 0, false, 0.0, false},
        {PlistValue("12abc"), 0, false, 0.0, false},
        {PlistValue("0,5"), 0, false, 0.0, false},
        {PlistValue("nan"), 0, false, 0.0, false},
        {PlistValue("inf"), 0, false, 0.0, false},
        {PlistValue("99999999999"), std::numeric_limits<int32_t>::max(), true, 99999999999.0, true},
        {PlistValue(int64_t(-99999999999)), std::numeric_limits<int32_t>::min(), true, -99999999999.0, true},
        {PlistValue(1e300), std::numeric_limits<int32_t>::max(), true, 1e300, true},
        {PlistValue(3.99), 3, true, 3.99, true},
        {PlistValue(true), 1, true, 1.0, true},
        {PlistValue(false), 0, false, 0.0, true},
        {PlistValue(PlistValue::Array{PlistValue(5)}), 0, false, 0.0, false},
    };
    for (const Case& c : cases) {
        // toText may give nothing, so a fallback label keeps the failure message usable for such
        // values.
        const std::string label = c.value.toText().value_or("(not text)");
        EXPECT_EQ(c.value.toInt(), c.asInt) << label;
        EXPECT_EQ(c.value.toBool(), c.asBool) << label;
        EXPECT_DOUBLE_EQ(c.value.toDouble(), c.asDouble) << label;
        EXPECT_EQ(c.value.toNumber(), c.isNumber ? std::optional<double>(c.asDouble) : std::nullopt) << label;
    }
    // NaN needs its own handling in the coercions: in C++ converting it to an integer is
    // undefined, and converting it to bool gives true, whereas 0 and false are expected here.
    const PlistValue nan(std::nan(""));
    EXPECT_EQ(nan.toInt(), 0);
    EXPECT_FALSE(nan.toBool());
    EXPECT_FALSE(nan.toNumber().has_value());
    EXPECT_FALSE(PlistValue(std::numeric_limits<double>::infinity()).toNumber().has_value());
    EXPECT_FALSE(PlistValue(PlistValue::Dictionary{}).toNumber().has_value());
}

// The values are ones that a careless writer or reader would change: markup characters in text and
// in a key, text of spaces only, empty containers, and a control character that XML 1.0 does not
// allow.
TEST(PlistXml, RoundTripOfEveryType) {
    PlistValue::Dictionary inner{{"a", PlistValue(1)}, {"b", PlistValue("two")}};
    PlistValue::Dictionary dict{
        {"int", PlistValue(int64_t(-9007199254740993))},
        {"real", PlistValue(0.1)},
        {"float", PlistValue(0.3f)},
        {"yes", PlistValue(true)},
        {"no", PlistValue(false)},
        {"text", PlistValue("<a & b> \"q\" 'x' \xC3\xA9")},
        {"spaces", PlistValue("   ")},
        {"empty", PlistValue("")},
        {"control", PlistValue("tab\there\x01")},
        {"array", PlistValue(PlistValue::Array{PlistValue(1), PlistValue("x"), PlistValue(2.5), PlistValue(inner)})},
        {"emptyArray", PlistValue(PlistValue::Array{})},
        {"dict", PlistValue(inner)},
        {"key with <markup>", PlistValue(3)},
    };
    const PlistValue original(dict);
    const std::string xml = writePlistXml(original);
    const PlistParseResult back = readPlistXml(xml);
    // Stops the test here on a parse failure, because the lines below dereference the value.
    ASSERT_TRUE(back.value.has_value()) << back.error << "\n" << xml;
    EXPECT_TRUE(*back.value == original) << xml;
    // Compared exactly: the text written for the real must have enough digits to give back the
    // same float.
    EXPECT_EQ(back.value->dictionary().at("float").toFloat(), 0.3f);
}

// German number formatting uses a decimal comma, so locale-dependent conversion would write 0,5
// and stop reading 2.25 at the dot.
TEST(PlistXml, NumbersIgnoreTheLocale) {
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string that the pointer refers to.
    const std::string saved = old ? old : "C";
    // Systems spell the encoding suffix differently, so both forms are tried. A failed call leaves
    // the locale unchanged, so skipping needs no restore.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "de_DE.utf8"))
        GTEST_SKIP() << "no de_DE locale on this machine (scripts/install-deps makes one)";
    const std::string xml = writePlistXml(PlistValue(PlistValue::Array{PlistValue(0.5), PlistValue(1234567)}));
    const PlistParseResult back = readPlistXml("<plist><array><real>2.25</real></array></plist>");
    const PlistValue text("1.5");
    const double coerced = text.toDouble();
    // The locale is shared by the whole process. All conversions are done by now and no assertion
    // has run yet, so a failure below cannot leave the German locale set for later tests.
    std::setlocale(LC_NUMERIC, saved.c_str());

    EXPECT_NE(xml.find("<real>0.5</real>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<integer>1234567</integer>"), std::string::npos) << xml;
    ASSERT_TRUE(back.value.has_value()) << back.error;
    EXPECT_EQ(back.value->array().at(0).real(), 2.25);
    EXPECT_EQ(coerced, 1.5);
}

// The reader refuses "nan" and "inf" as reals, so writing NaN literally would give a document that
// could not be read back.
TEST(PlistXml, NonFiniteRealsAreWrittenAsZero) {
    const std::string xml = writePlistXml(PlistValue(std::nan("")));
    const PlistParseResult back = readPlistXml(xml);
    ASSERT_TRUE(back.value.has_value()) << back.error;
    EXPECT_EQ(back.value->real(), 0.0);
}

// Errors are reported through the result: no value and a non-empty message. Among the rules
// covered, plist must hold exactly one value, a repeated key is an error and does not replace the
// first, an integer must fit in 64 bits, and a date is refused.
TEST(PlistXml, MalformedDocumentsGiveAnErrorAndNoValue) {
    const char* bad[] = {
        "",
        "<plist><dict><key>a</key><integer>1</integer>",  // cut off
        "<notplist><dict/></notplist>",
        "<plist></plist>",
        "<plist><dict/><dict/></plist>",
        "<plist>text</plist>",
        "<plist><dict><integer>1</integer></dict></plist>",
        "<plist><dict><key>a</key></dict></plist>",
        "<plist><dict><key>a</key><true/><key>a</key><false/></dict></plist>",
        "<plist><integer>12x</integer></plist>",
        "<plist><integer>99999999999999999999</integer></plist>",
        "<plist><real>nan</real></plist>",
        "<plist><real>inf</real></plist>",
        "<plist><real>1,5</real></plist>",
        "<plist><date>2020-01-01T00:00:00Z</date></plist>",
        "<plist><string><b>x</b></string></plist>",
        "<plist><true>1</true></plist>",
        "<plist><array>loose</array></plist>",
        "\x89PNG\r\n\x1a\n\0\0\0garbage",
    };
    for (const char* xml : bad) {
        const PlistParseResult r = readPlistXml(std::string_view(xml, std::char_traits<char>::length(xml)));
        EXPECT_FALSE(r.value.has_value()) << xml;
        EXPECT_FALSE(r.error.empty()) << xml;
    }
}

// The tags balance, so depth is the only reason to refuse the document. A reader that called
// itself for each of the 10000 levels without a limit could exhaust the stack.
TEST(PlistXml, DeepNestingIsRefusedNotRecursedInto) {
    std::string xml = "<plist>";
    for (int i = 0; i < 10000; ++i) xml += "<array>";
    for (int i = 0; i < 10000; ++i) xml += "</array>";
    xml += "</plist>";
    const PlistParseResult r = readPlistXml(xml);
    EXPECT_FALSE(r.value.has_value());
    // Looks for the word in the message to show that the depth limit caused the refusal, not some
    // other parse error.
    EXPECT_NE(r.error.find("nesting"), std::string::npos) << r.error;
}

}  // namespace
}  // namespace orvo
