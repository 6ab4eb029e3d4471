// The file name extension that matches an audio file's content.
#pragma once

#include <string>

// The extension (without the '.') for the audio format the file at path holds, judged by its
// content and never by its name: what libsndfile recognises ("wav", "aif", "au", "caf", "flac",
// "ogg", "opus", "mp3", "w64", "rf64", or libsndfile's own extension for other formats), else by
// its first bytes "m4a" (MP4 container), "aac" (ADTS) or "mp3" (ID3 tag or MPEG frame). "wav" for
// anything else, and when the file cannot be read.
std::string OrvoAudioExtensionFromContent(const std::string& path);
