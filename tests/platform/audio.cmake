# Tests of the platform's audio layer: output units, the device watch, audio files, clocks, and
# the RtAudio output on a private JACK server (skipped when jackd cannot start).
pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)

add_executable(platform_audio_tests
  ${CMAKE_CURRENT_LIST_DIR}/NullAudioOutputTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceWatchTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioOutputChoiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClocksTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JackOutputTest.cpp
)
target_link_libraries(platform_audio_tests PRIVATE orvo_platform_audio orvo_platform_base
  GTest::gtest_main GTest::gmock PkgConfig::SNDFILE PkgConfig::JACK)
# JACK servers of one user that start and stop at the same time make each other's clients fail
# to attach ("JackShmReadWritePtr ... Init not done"): every suite that runs jackd shares one lock.
gtest_discover_tests(platform_audio_tests PROPERTIES RESOURCE_LOCK jackd)
