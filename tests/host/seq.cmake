# Tests of the sequencer, its MIDI files, the sequencer objects and the MIDI output fan-out.
add_executable(host_seq_tests
  ${CMAKE_CURRENT_LIST_DIR}/SequencerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioSequencerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiOutTest.cpp
)
target_link_libraries(host_seq_tests PRIVATE orvo_host_seq orvo_testsupport orvo_platform_base
  GTest::gtest_main GTest::gmock)
gtest_discover_tests(host_seq_tests)
