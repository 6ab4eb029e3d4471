// Tests of the JSON reader of the service's replies: a reply of tracks read field by field, and
// malformed, over-large and oddly shaped text answered with an error or none, never a crash.
#include "platform/net/JsonValue.h"

#include "platform/base/JsonNesting.h"

#include <string>

#include <gtest/gtest.h>

namespace {

using orvo::JsonValue;

// Parses short texts and compares what the typed accessors return. Access is forgiving while
// parsing is strict: a wrong type, a missing member or a bad index yields null or none, but
// broken, too long or too deeply nested text gives no document and a filled error string. Callers
// can therefore chain lookups and check only the last result.
TEST(JsonValue, ReadsATrackListFieldByField) {
    const std::string text = R"([
      {"title": "Take \u00e9", "downloadable": true, "created_at": "2011/09/19 10:43:39 +0130",
       "duration": 61500, "download_url": "https://api.example.com/tracks/1/download"},
      {"title": "Second", "downloadable": false},
      "not a track"
    ])";
    std::string error;
    const std::optional<JsonValue> doc = JsonValue::parse(text, &error);
    ASSERT_TRUE(doc) << error;
    ASSERT_TRUE(doc->isArray());
    ASSERT_EQ(doc->size(), 3u);
    const JsonValue first = (*doc)[0];
    EXPECT_EQ(first["title"].asString(), "Take \xc3\xa9");
    EXPECT_EQ(first["downloadable"].asBool(), true);
    EXPECT_EQ(first["duration"].asInt64(), 61500);
    // The keys come in the order of the text, not sorted: "title" stands before "created_at".
    EXPECT_EQ(first.keys(), (std::vector<std::string>{"title", "downloadable", "created_at", "duration", "download_url"}));
    EXPECT_EQ((*doc)[1]["downloadable"].asBool(), false);
    EXPECT_FALSE((*doc)[1].contains("duration"));
    // Missing members, wrong types and indices outside read as null or none.
    EXPECT_TRUE((*doc)[1]["duration"].isNull());
    EXPECT_FALSE((*doc)[1]["duration"].asInt64());
    EXPECT_FALSE(first["title"].asInt64());
    EXPECT_FALSE(first["duration"].asString());
    EXPECT_TRUE((*doc)[2]["title"].isNull());
    EXPECT_TRUE((*doc)[99].isNull());
    EXPECT_EQ((*doc)[2].size(), 0u);

    // A value outlives the document it came from.
    JsonValue kept;
    {
        const std::optional<JsonValue> other = JsonValue::parse(R"({"a": {"b": "c"}})");
        ASSERT_TRUE(other);
        // The document is destroyed at the end of this block, so kept must hold its data alive for
        // the lookup below.
        kept = (*other)["a"];
    }
    EXPECT_EQ(kept["b"].asString(), "c");
}

TEST(JsonValue, NumbersConvertOnlyWithinRange) {
    struct Row {
        const char* text;
        std::optional<int64_t> integer;
    };
    // Fractions are cut off, not rounded: 1500.9 gives 1500. 9223372036854775808 is one above
    // INT64_MAX and gives none, not a wrapped negative. Text in quotes is not converted.
    const Row rows[] = {
        {"12", 12},
        {"-7", -7},
        {"1500.9", 1500},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551615", std::nullopt},
        {"1e300", std::nullopt},
        {"\"12\"", std::nullopt},
        {"true", std::nullopt},
        {"null", std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<JsonValue> doc = JsonValue::parse(row.text);
        ASSERT_TRUE(doc) << row.text;
        EXPECT_EQ(doc->asInt64(), row.integer) << row.text;
    }
}

TEST(JsonValue, MalformedOverLargeOrTooDeepTextIsAnError) {
    // Deep enough that a parser recursing once per bracket could exhaust the stack.
    const std::string deep = std::string(100000, '[') + std::string(100000, ']');
    // The brackets and quotes add four bytes to the limit, so the text is just over it.
    std::string large = "[\"" + std::string(JsonValue::kMaxTextBytes, 'a') + "\"]";
    struct Row {
        const char* name;
        std::string text;
    };
    // The row with a NUL passes its length of 7, as a plain literal would end at the NUL and test
    // "[1," instead.
    const Row rows[] = {
        {"empty", ""},
        {"unfinished", "[{\"a\": 1"},
        {"a missing value", "{\"a\":}"},
        {"trailing text", "[] []"},
        {"invalid UTF-8", "[\"\xff\xfe\"]"},
        {"a number too large for a double", "[1e999]"},
        {"an HTML error page", "<html><body>502 Bad Gateway</body></html>"},
        {"a NUL inside", std::string("[1,\0 2]", 7)},
        {"nesting past the limit", deep},
        {"over 16 MiB", large},
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_FALSE(JsonValue::parse(row.text, &error)) << row.name;
        EXPECT_FALSE(error.empty()) << row.name;
    }
    // The accepted side of the limit, so that the deep row above cannot pass merely because the
    // limit is too low.
    const std::string atLimit = std::string(JsonValue::kMaxDepth, '[') + std::string(JsonValue::kMaxDepth, ']');
    EXPECT_TRUE(JsonValue::parse(atLimit)) << "nesting at the limit is read";
    // The object, the array "b" and the empty object in it make 3. The escaped quote must not end
    // its string, or the bracket after it would count.
    EXPECT_EQ(orvo::jsonNestingDepth(R"({"a": "[[[", "b": ["\"[", {}]})"), 3) << "brackets in strings do not count";
}

}  // namespace
