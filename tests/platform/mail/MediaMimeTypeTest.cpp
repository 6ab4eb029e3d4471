// Tests of the media types that mail attachments carry.
#include "platform/mail/MediaMimeType.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(MediaMimeTypeTest, TypesByExtension) {
    // Upper and lower case count as the same, and only the last extension of the last path
    // component decides: "a.wav.txt" is no audio, and the dot in "folder.wav/file" belongs to the
    // folder. A name that merely starts with a dot has no extension, so ".wav" gets the general
    // type like any unknown ending.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"take.wav", "audio/wav"},
        {"/media/Loop.WAV", "audio/wav"},
        {"a.aif", "audio/aiff"},
        {"a.AIFF", "audio/aiff"},
        {"a.flac", "audio/flac"},
        {"a.ogg", "audio/ogg"},
        {"a.opus", "audio/ogg"},
        {"a.mp3", "audio/mpeg"},
        {"a.m4a", "audio/mp4"},
        {"lastRecording.mid", "audio/midi"},
        {"song.midi", "audio/midi"},
        {"patch.orvopro", "application/octet-stream"},
        {"noextension", "application/octet-stream"},
        {".wav", "application/octet-stream"},
        {"folder.wav/file", "application/octet-stream"},
        {"a.wav.txt", "application/octet-stream"},
        {"trailingdot.", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [path, type] : cases) EXPECT_EQ(orvo::mediaMimeType(path), type) << path;
}

}  // namespace
