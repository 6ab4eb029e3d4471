# Tests of the audio host: render callback, load control, recording, WAVE files, import, playback,
# and the host on a private JACK server (skipped when jackd cannot start).
pkg_check_modules(HOST_TEST_JACK REQUIRED IMPORTED_TARGET jack)

add_executable(host_audio_tests
  ${CMAKE_CURRENT_LIST_DIR}/AudioManagerRenderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioManagerRecordingTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioManagerJackTest.cpp
)
target_link_libraries(host_audio_tests PRIVATE orvo_host_host orvo_testsupport orvo_platform_audio
  orvo_platform_base GTest::gtest_main GTest::gmock PkgConfig::SNDFILE PkgConfig::HOST_TEST_JACK)
# The JACK test counts xruns: it runs alone, and shares the lock of every suite that runs jackd.
gtest_discover_tests(host_audio_tests PROPERTIES RUN_SERIAL TRUE RESOURCE_LOCK jackd)
