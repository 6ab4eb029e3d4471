// Tests of the general pasteboard's items, the in-memory board and the folder board.
#include "platform/pasteboard/FolderGeneralPasteboard.h"
#include "platform/pasteboard/GeneralPasteboard.h"

#include <fstream>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "platform/base/MainQueue.h"
#include "support/PlatformTestSupport.h"

namespace {

using orvo::GeneralPasteboard;
using orvo::kAudioWaveType;
using orvo::kGeneralItemBytes;
using orvo::PasteboardBytes;
using orvo::PasteboardError;
using orvo::PasteboardItemsReply;
using orvo::PasteboardTypesReply;

// Checks how pasteboard bytes are cut into items, how files are mapped, and how the in-memory
// board and the folder board offer and replace data. Patterned bytes go in through putData, come
// back as items and are joined again to be compared with the source. The boards answer through a
// ManualMainQueue, so a reply arrives only when the fixture drains that queue.
std::string pattern(uint64_t size) {
    std::string bytes(size, '\0');
    // The i / 4096 term moves the pattern on by one in each block of 4096, so neighbouring blocks
    // differ: byte 0 is 0, while byte 4096 is (4096 * 131 + 1) & 0xff = 1.
    for (uint64_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 4096) & 0xff);
    return bytes;
}

std::string joined(const std::vector<orvo::GeneralPasteboardItem>& items) {
    std::string all;
    for (const auto& item : items) all.append(item.data());
    return all;
}

TEST(PasteboardItems, SplitAtFiveMebibytes) {
    struct Case {
        uint64_t size;
        std::vector<uint64_t> lengths;
    };
    // The number of items is size / kGeneralItemBytes + 1. The last item is always shorter than a
    // full one, so an exact multiple ends with an empty item, and no bytes at all still give one
    // empty item.
    const Case cases[] = {
        {0, {0}},
        {1, {1}},
        {kGeneralItemBytes - 1, {kGeneralItemBytes - 1}},
        {kGeneralItemBytes, {kGeneralItemBytes, 0}},
        {2 * kGeneralItemBytes, {kGeneralItemBytes, kGeneralItemBytes, 0}},  // 10 MiB: three items
        {2 * kGeneralItemBytes + 7, {kGeneralItemBytes, kGeneralItemBytes, 7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string source = pattern(c.size);
        const auto bytes = PasteboardBytes::fromString(source);
        const auto items = orvo::splitIntoItems(bytes);
        ASSERT_EQ(items.size(), c.lengths.size());
        uint64_t offset = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            EXPECT_EQ(items[i].offset, offset);
            EXPECT_EQ(items[i].length, c.lengths[i]);
            // A view into the one buffer, not a copy.
            EXPECT_EQ(items[i].data().data(), bytes->view().data() + offset);
            offset += items[i].length;
        }
        EXPECT_EQ(joined(items), source);
    }
    // No buffer gives no items, unlike an empty buffer, which gives one item of length 0.
    EXPECT_TRUE(orvo::splitIntoItems(nullptr).empty());
}

TEST(PasteboardBytes, MapsFilesAndRefusesWhatIsNotOne) {
    orvo::test::TempDir dir;
    const std::string content = pattern(100000);
    std::ofstream(dir / "file.wav", std::ios::binary) << content;
    // The temporary stream creates the file and closes it at once, leaving it empty.
    std::ofstream(dir / "empty.wav", std::ios::binary);

    const auto mapped = PasteboardBytes::mapFile(dir / "file.wav");
    ASSERT_TRUE(mapped);
    EXPECT_EQ(mapped->view(), content);
    // An empty file is a valid source of 0 bytes; only a path that is no readable file gives null.
    const auto empty = PasteboardBytes::mapFile(dir / "empty.wav");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);

    std::string error;
    EXPECT_FALSE(PasteboardBytes::mapFile(dir / "missing.wav", &error));
    EXPECT_NE(error, "");
    EXPECT_FALSE(PasteboardBytes::mapFile(dir.path(), &error));  // a folder
}

// Drives a board whose replies go through a manual main queue.
class BoardFixture : public ::testing::Test {
protected:
    // Requests the items and drains the queue before returning, because the callback writes to a
    // local of this function.
    PasteboardItemsReply items(GeneralPasteboard& board, const std::string& type) {
        std::optional<PasteboardItemsReply> reply;
        board.requestItems(type, [&](PasteboardItemsReply r) { reply = std::move(r); });
        EXPECT_FALSE(reply) << "a reply never comes inside the request";
        queue_.drain();
        EXPECT_TRUE(reply);
        // Falls back to a default reply, so that a missing one is reported by the line above and
        // not by reading an empty optional.
        return reply.value_or(PasteboardItemsReply{});
    }
    std::vector<std::string> types(GeneralPasteboard& board) {
        std::optional<PasteboardTypesReply> reply;
        board.requestTypes([&](PasteboardTypesReply r) { reply = std::move(r); });
        queue_.drain();
        EXPECT_TRUE(reply && reply->status.ok());
        return reply ? reply->types : std::vector<std::string>{};
    }

    // The boards are locals of the test bodies, so the queue they refer to outlives them.
    orvo::ManualMainQueue queue_;
    orvo::test::TempDir dir_;
};

TEST_F(BoardFixture, MemoryBoardPutsAndReads) {
    orvo::MemoryGeneralPasteboard board(queue_);
    EXPECT_EQ(items(board, std::string(kAudioWaveType)).status.error, PasteboardError::kNotOffered);

    // An exact multiple of the item size, so three items are expected below, the last one empty.
    const std::string wave = pattern(2 * kGeneralItemBytes);
    ASSERT_TRUE(board.putData(std::string(kAudioWaveType), PasteboardBytes::fromString(wave)).ok());
    const auto reply = items(board, std::string(kAudioWaveType));
    ASSERT_TRUE(reply.status.ok());
    EXPECT_EQ(reply.items.size(), 3u);
    EXPECT_EQ(joined(reply.items), wave);

    // Text put over it replaces the audio, as on the desktop clipboard.
    ASSERT_TRUE(board.putData("text/plain", PasteboardBytes::fromString("hello")).ok());
    EXPECT_EQ(types(board), std::vector<std::string>{"text/plain"});
    EXPECT_EQ(items(board, std::string(kAudioWaveType)).status.error, PasteboardError::kNotOffered);

    // The error set here wins although text/plain is on the board at this moment.
    board.failRequestsWith(PasteboardError::kTimeout);
    EXPECT_EQ(items(board, "text/plain").status.error, PasteboardError::kTimeout);
}

TEST_F(BoardFixture, FolderBoardKeepsTheLastPutAcrossInstances) {
    const std::string folder = dir_ / "general";
    // Ten bytes more than one item, so the read further down gives two items, the second of length
    // 10.
    const std::string wave = pattern(kGeneralItemBytes + 10);
    {
        orvo::FolderGeneralPasteboard board(queue_, folder);
        // The test has not made the folder, so a folder that does not exist counts as an empty
        // board and not as an error.
        EXPECT_TRUE(types(board).empty());
        EXPECT_EQ(items(board, std::string(kAudioWaveType)).status.error, PasteboardError::kNotOffered);
        ASSERT_TRUE(board.putData("text/plain", PasteboardBytes::fromString("old")).ok());
        ASSERT_TRUE(board.putData(std::string(kAudioWaveType), PasteboardBytes::fromString(wave)).ok());
    }
    // A stray file whose name is no escaped type is not offered.
    std::ofstream(folder + "/bad%zz", std::ios::binary) << "x";
    // A second object that shares nothing with the first but the folder, so what it offers was
    // read from disk. Only the wave is left, since the second put replaced the text.
    orvo::FolderGeneralPasteboard board(queue_, folder);
    EXPECT_EQ(types(board), std::vector<std::string>{std::string(kAudioWaveType)});
    const auto reply = items(board, std::string(kAudioWaveType));
    ASSERT_TRUE(reply.status.ok());
    ASSERT_EQ(reply.items.size(), 2u);
    EXPECT_EQ(reply.items[1].length, 10u);
    EXPECT_EQ(joined(reply.items), wave);
    EXPECT_EQ(items(board, "text/plain").status.error, PasteboardError::kNotOffered);
    // A type that would climb out of the folder is only a name in it.
    EXPECT_EQ(items(board, "../general/audio%2Fx-wav").status.error, PasteboardError::kNotOffered);
}

TEST_F(BoardFixture, FolderBoardReportsAFolderItCannotMake) {
    // A plain file stands where the board wants its folder, so the folder cannot be made whatever
    // the user's rights are.
    std::ofstream(dir_ / "file") << "x";
    orvo::FolderGeneralPasteboard board(queue_, dir_ / "file");
    const auto status = board.putData(std::string(kAudioWaveType), PasteboardBytes::fromString("RIFF"));
    EXPECT_EQ(status.error, PasteboardError::kUnavailable);
    EXPECT_NE(status.message, "");
}

}  // namespace
