// Tests of URLs from outside: their parts, file paths, the checks, absolute arguments and the
// redacted log form.
#include "platform/base/Url.h"

#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace orvo {
namespace {

TEST(Url, PartsOfTheUrlsTheApplicationIsOpenedWith) {
    struct Case {
        const char* text;
        std::optional<std::string> scheme;  // none: not a URL
        std::string specifier;
        std::string host;
        std::optional<std::string> path;  // file URLs
    };
    const Case cases[] = {
        {"orvopro://audiocopy?x", "orvopro", "//audiocopy?x", "audiocopy", std::nullopt},
        {"ORVOPRO-OA2://oauth?code=SECRET&state=x", "orvopro-oa2", "//oauth?code=SECRET&state=x", "oauth", std::nullopt},
        {"orvopro-oa2://oauthx", "orvopro-oa2", "//oauthx", "oauthx", std::nullopt},
        {"orvopro:name=A___patch=B", "orvopro", "name=A___patch=B", "", std::nullopt},
        {"http://user:pw@example.org:8080/p?q#f", "http", "//user:pw@example.org:8080/p?q#f", "example.org", std::nullopt},
        {"file:///home/me/My%20Sound.orvopro", "file", "///home/me/My%20Sound.orvopro", "", "/home/me/My Sound.orvopro"},
        {"file://localhost/tmp/%C3%A9t%C3%A9.wav", "file", "//localhost/tmp/%C3%A9t%C3%A9.wav", "localhost", "/tmp/été.wav"},
        {"file:/tmp/a.wav", "file", "/tmp/a.wav", "", "/tmp/a.wav"},
        {"file://elsewhere/tmp/a.wav", "file", "//elsewhere/tmp/a.wav", "elsewhere", std::nullopt},
        {"file:///tmp/bad%G1.wav", "file", "///tmp/bad%G1.wav", "", std::nullopt},
        {"file:///tmp/%C0%AF.wav", "file", "///tmp/%C0%AF.wav", "", std::nullopt},
        {"/tmp/plain 100%.wav", "file", "", "", "/tmp/plain 100%.wav"},  // a path stands as it is
        {"relative/a.wav", std::nullopt, "", "", std::nullopt},
        {"", std::nullopt, "", "", std::nullopt},
        {"://x", std::nullopt, "", "", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::optional<Url> url = parseUrl(c.text);
        ASSERT_EQ(url.has_value(), c.scheme.has_value());
        if (!url) continue;
        EXPECT_EQ(url->text, c.text);
        EXPECT_EQ(url->scheme, *c.scheme);
        if (url->text.front() != '/') {
            EXPECT_EQ(url->resourceSpecifier, c.specifier);
        }
        EXPECT_EQ(url->host, c.host);
        EXPECT_EQ(url->path, c.path);
    }
}

TEST(Url, ExtensionsOfPaths) {
    const std::pair<const char*, const char*> cases[] = {
        {"/a/b.orvopro", "orvopro"}, {"/a/b.orvopro1", "orvopro1"}, {"/a/b.tar.gz", "gz"}, {"/a.d/b", ""},
        {"/a/.orvopro", ""},         {"/a/b.", ""},                 {"b.WAV", "WAV"},
    };
    for (const auto& [path, extension] : cases) EXPECT_EQ(pathExtension(path), extension) << path;
}

TEST(Url, IncomingUrlsWithControlCharactersOrOverLongAreRefused) {
    EXPECT_TRUE(isAcceptableIncomingUrl("orvopro://x"));
    EXPECT_TRUE(isAcceptableIncomingUrl("/home/me/Été à Köln.wav"));
    EXPECT_TRUE(isAcceptableIncomingUrl(std::string(kMaxIncomingUrlBytes, 'x')));
    EXPECT_FALSE(isAcceptableIncomingUrl(std::string(kMaxIncomingUrlBytes + 1, 'x')));
    EXPECT_FALSE(isAcceptableIncomingUrl(""));
    for (const char* bad : {"orvopro://a\nb", "orvopro://a\tb", "orvopro://a\x7f", "orvopro://\xC3("})
        EXPECT_FALSE(isAcceptableIncomingUrl(bad)) << bad;
    EXPECT_FALSE(isAcceptableIncomingUrl(std::string("orvopro://a\0b", 13)));
}

TEST(Url, ArgumentsAreMadeAbsoluteAgainstTheWorkingFolder) {
    EXPECT_EQ(absoluteArgument("song.wav", "/home/me"), "/home/me/song.wav");
    EXPECT_EQ(absoluteArgument("./sub/song.wav", "/home/me/"), "/home/me/sub/song.wav");
    EXPECT_EQ(absoluteArgument("../up.orvopro", "/home/me"), "/home/me/../up.orvopro");
    EXPECT_EQ(absoluteArgument("/abs/song.wav", "/home/me"), "/abs/song.wav");
    EXPECT_EQ(absoluteArgument("file:///x/y.wav", "/home/me"), "file:///x/y.wav");
    EXPECT_EQ(absoluteArgument("orvopro:name=a___patch=b", "/home/me"), "orvopro:name=a___patch=b");
    EXPECT_EQ(absoluteArgument("song.wav", ""), "");
}

TEST(Url, RedactedFormKeepsSchemeAndHostOnly) {
    const std::pair<std::string, std::string> cases[] = {
        {"orvopro-oa2://oauth?code=SECRET&state=x", "orvopro-oa2://oauth"},
        {"orvopro-oa2://oauth#access_token=SECRET", "orvopro-oa2://oauth"},
        {"https://user:password@example.org:443/path?token=SECRET", "https://example.org"},
        {"orvopro:name=Warm___patch=eNpLSS0u", "orvopro:"},
        {"file:///home/me/private/song.wav", "file://"},
        {"/home/me/private/song.wav", "file://"},
        {"orvopro://a\x01" "b/c", "orvopro://ab"},
        {"HTTPS://Example.org:8443/p", "https://Example.org"},
        {"https://exa\nmple.org/", "https://example.org"},
        {"mailto:someone@example.org", "mailto:"},
        {"not a url", ""},
        {"orvopro://" + std::string(200, 'h'), "orvopro://" + std::string(90, 'h')},
    };
    for (const auto& [url, redacted] : cases) EXPECT_EQ(redactedUrl(url), redacted) << url;
    // A cut never splits a character.
    const std::string wide = "orvopro://" + std::string(89, 'h') + "\xC3\xA9\xC3\xA9";
    EXPECT_EQ(redactedUrl(wide), "orvopro://" + std::string(89, 'h'));
}

}  // namespace
}  // namespace orvo
