# Tests of the platform's MIDI layer: the byte parser, the main queue, the fake service, the ALSA
# backend (where a sequencer device exists) and the JACK backend on a private JACK server
# (skipped when jackd cannot start).
if(NOT TARGET PkgConfig::JACK)
  pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
endif()
if(NOT TARGET PkgConfig::ALSA)
  pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
endif()

add_executable(platform_midi_tests
  ${CMAKE_CURRENT_LIST_DIR}/MidiBytesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainQueueTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FakeMidiServiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlsaMidiServiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/JackMidiServiceTest.cpp
)
target_link_libraries(platform_midi_tests PRIVATE orvo_platform_midi orvo_platform_base
  GTest::gtest_main GTest::gmock PkgConfig::JACK PkgConfig::ALSA)
# JACK servers started side by side disturb each other (they share one registry in /dev/shm):
# the tests that start one hold the lock "jackd".
gtest_discover_tests(platform_midi_tests PROPERTIES RESOURCE_LOCK jackd)
