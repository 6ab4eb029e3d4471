# Tests of the auto-players: rhythms, the arpeggiator's parameters, note orders, transposition
# and timing, the metronome click and its generated samples.
add_executable(host_arp_tests
  ${CMAKE_CURRENT_LIST_DIR}/AudioPatternTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVArpeggioParamsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArpNoteOrderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioArpeggiatorTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioClickTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClickSamplesTest.cpp
)
target_link_libraries(host_arp_tests PRIVATE orvo_host_arp orvo_testsupport orvo_platform_base
  GTest::gtest_main GTest::gmock PkgConfig::SNDFILE)
target_compile_definitions(host_arp_tests PRIVATE ORVO_TEST_RESOURCE_DIR="${ORVO_RESOURCE_DIR}")
add_dependencies(host_arp_tests clicks)
gtest_discover_tests(host_arp_tests)
