// The tempo mapping that the auto-players' tempo parameters ("ArpBpm", "ClickBpm") share.
#pragma once

namespace orvo {

// Tempo range of the auto-players' tempo parameters, in beats per minute.
constexpr float kAutoPlayMinTempo = 40.0f;
constexpr float kAutoPlayTempoSpan = 280.0f;
constexpr float kAutoPlayMaxTempo = kAutoPlayMinTempo + kAutoPlayTempoSpan;  // 320

// The tempo of an "ArpBpm" or "ClickBpm" value x: 280x + 40, limited to 40..320; a value that is
// not finite gives that of fallback.
float autoPlayTempo(float x, float fallback);
// Writes "%d/m\n(Tap)" of that tempo rounded to whole beats.
void autoPlayTempoDisplay(float x, float fallback, char* buffer);

}  // namespace orvo
