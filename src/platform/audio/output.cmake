# The audio output unit (RtAudio: JACK, PulseAudio/PipeWire, ALSA; the null device), audio file
# decoding and WAVE writing, and the clocks of load measurement.
pkg_check_modules(RTAUDIO REQUIRED IMPORTED_TARGET rtaudio)
pkg_check_modules(SAMPLERATE REQUIRED IMPORTED_TARGET samplerate)

target_sources(orvo_platform_audio PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AudioOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NullAudioOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceWatch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RtAudioOutput.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioFile.cpp
)
target_link_libraries(orvo_platform_audio PRIVATE PkgConfig::RTAUDIO PkgConfig::SAMPLERATE)
