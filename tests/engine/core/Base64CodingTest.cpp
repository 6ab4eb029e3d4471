// Compressed Base64: the worked examples, the decoder's rules and its limits.
#include "engine/core/Base64Coding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>

using namespace orvo;

// Runs data through zlib compression and a Base64 variant, then back, and checks which texts the
// decoder refuses. Compression and decoding both return optionals, and a refused text gives
// nullopt, which is distinct from a valid coding of empty data. The last test builds its own zlib
// stream and Base64 text, so that it can feed the decoder far more data than the output cap
// allows.
TEST(Base64Coding, WorkedExamples) {
    EXPECT_EQ(compressStrToBase64("abc"), "eJxLTEoGAAJNAScA");
    EXPECT_EQ(compressStrToBase64(""), "eJwDAAAAAAEA");
    EXPECT_EQ(uncompressStrFromBase64("eJxLTEoGAAJNAScA"), "abc");
    EXPECT_EQ(uncompressStrFromBase64("eJwDAAAAAAEA"), "");
}

TEST(Base64Coding, DecoderRules) {
    struct Case {
        const char* name;
        std::string text;
        std::optional<std::string> result;
    };
    // Cutting this to 15 characters breaks the multiple-of-4 rule. Cutting it to 8 keeps that
    // rule, so the refusal must come from the unfinished zlib stream.
    const std::string abc = "eJxLTEoGAAJNAScA";
    const Case cases[] = {
        {"one trailing LF", abc + "\n", "abc"},
        {"two trailing LFs", abc + "\n\n", std::nullopt},
        {"length not a multiple of 4", abc.substr(0, 15), std::nullopt},
        {"truncated stream", abc.substr(0, 8), std::nullopt},
        {"not zlib", "QUJDREVGR0hJSktM", std::nullopt},
        {"empty text", "", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(uncompressStrFromBase64(c.text), c.result) << c.name;
}

TEST(Base64Coding, SlashReadsAsMinus) {
    // Find a payload whose coding uses "-", then decode it with "/" in its place.
    for (int i = 0; i < 2000; ++i) {
        // Whether "-" appears depends on the compressed bits, so many different payloads are
        // tried.
        const std::string payload = "program " + std::to_string(i * 7919);
        const std::string coded = *compressStrToBase64(payload);
        if (coded.find('-') == std::string::npos) continue;
        std::string slashed = coded;
        for (char& c : slashed)
            if (c == '-') c = '/';
        EXPECT_EQ(uncompressStrFromBase64(slashed), payload);
        return;
    }
    // Without this the test would pass having checked nothing.
    FAIL() << "no coding with '-' found";
}

TEST(Base64Coding, BinaryAndLargePayloadsRoundTrip) {
    // The fixed seed gives the same bytes on each run. Random bytes hardly compress, so the
    // largest size also yields a long text.
    std::mt19937 rng(42);
    for (size_t n : {size_t{1}, size_t{2}, size_t{3}, size_t{16}, size_t{4097}, size_t{300000}}) {
        std::vector<uint8_t> bytes(n);
        for (auto& b : bytes) b = static_cast<uint8_t>(rng());
        const auto text = compressBytesToBase64(bytes.data(), bytes.size());
        ASSERT_TRUE(text);
        EXPECT_EQ(text->size() % 4, 0u);
        EXPECT_EQ(text->find_first_of("=/\n"), std::string::npos);
        EXPECT_EQ(uncompressBytesFromBase64(*text), bytes) << n;
    }
}

TEST(Base64Coding, OutputCapStopsBombsQuickly) {
    // Exactly the cap decodes; one byte more is refused.
    std::string atCap(kMaxUncompressedCoding, 'a');
    EXPECT_EQ(uncompressStrFromBase64(*compressStrToBase64(atCap))->size(), kMaxUncompressedCoding);
    std::string overCap(kMaxUncompressedCoding + 1, 'a');
    EXPECT_EQ(uncompressStrFromBase64(*compressStrToBase64(overCap)), std::nullopt);

    // 512 MiB of zeros compress to about half a megabyte of text.
    const size_t bombSize = size_t{512} << 20;
    // The zeroed struct makes zlib use its default allocators; deflateInit reads those fields.
    z_stream s{};
    ASSERT_EQ(deflateInit(&s, 9), Z_OK);
    // One 1 MiB chunk is fed 512 times, so the full input never sits in memory.
    std::vector<uint8_t> chunk(1 << 20, 0), z;
    std::vector<uint8_t> out(1 << 16);
    for (size_t done = 0; done < bombSize; done += chunk.size()) {
        s.next_in = chunk.data();
        s.avail_in = static_cast<uInt>(chunk.size());
        // Only the last chunk, at done = 511 MiB, may finish the stream.
        const int flush = done + chunk.size() >= bombSize ? Z_FINISH : Z_NO_FLUSH;
        // A full output buffer means deflate may hold more, so it is called again until it leaves
        // room.
        do {
            s.next_out = out.data();
            s.avail_out = static_cast<uInt>(out.size());
            deflate(&s, flush);
            z.insert(z.end(), out.data(), out.data() + (out.size() - s.avail_out));
        } while (s.avail_out == 0);
    }
    deflateEnd(&s);
    // The coding's Base64 of that zlib stream.
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
    while (z.size() % 3) z.push_back(0);
    std::string text;
    // Three bytes make four 6-bit characters. The zero padding above keeps z[i + 2] in range for
    // the last group and removes the need for "=".
    for (size_t i = 0; i < z.size(); i += 3) {
        text += kAlphabet[z[i] >> 2];
        text += kAlphabet[((z[i] & 3) << 4) | (z[i + 1] >> 4)];
        text += kAlphabet[((z[i + 1] & 15) << 2) | (z[i + 2] >> 6)];
        text += kAlphabet[z[i + 2] & 63];
    }
    // The stream is complete and correctly coded, so the refusal comes from the cap.
    EXPECT_EQ(uncompressBytesFromBase64(text), std::nullopt);
}
