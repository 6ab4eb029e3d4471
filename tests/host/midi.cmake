# Tests of MIDI input: the input step and controller map, the platform handler on the fake
# service, the accessory handlers on fakes of their libraries, and the platform handler on a
# private JACK server (skipped when jackd cannot start).
if(NOT TARGET PkgConfig::JACK)
  pkg_check_modules(JACK REQUIRED IMPORTED_TARGET jack)
endif()

add_executable(host_midi_tests
  ${CMAKE_CURRENT_LIST_DIR}/MidiHandlerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CoreMidiHandlerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AccessoryHandlersTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiJackTest.cpp
)
target_include_directories(host_midi_tests PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_link_libraries(host_midi_tests PRIVATE orvo_host_midi orvo_testsupport orvo_platform_base
  GTest::gtest_main GTest::gmock PkgConfig::JACK)
target_compile_definitions(host_midi_tests PRIVATE ORVO_TEST_RESOURCE_DIR="${ORVO_RESOURCE_DIR}")
add_dependencies(host_midi_tests default-bank wavetables)
# Every suite that runs jackd shares one lock.
gtest_discover_tests(host_midi_tests PROPERTIES RESOURCE_LOCK jackd)
