# The audio host: render callback, load control, sample clock, recording, WAVE saving, import and playback.
add_library(orvo_host_host STATIC
  ${CMAKE_CURRENT_LIST_DIR}/LoadControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioManagerRecording.cpp
)
target_link_libraries(orvo_host_host PUBLIC orvo_engine orvo_engine_render orvo_engine_perf orvo_engine_dsp
  orvo_platform_audio orvo_platform_base)
