# Tests of the voice's modulation: parameter table and migration, envelopes, LFOs, ramps, matrix.
add_executable(engine_mod_tests
  ${CMAKE_CURRENT_LIST_DIR}/OVSynthParamsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ADSRTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LFOTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlRampTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModMatrixTest.cpp
)
target_link_libraries(engine_mod_tests PRIVATE orvo_engine_mod orvo_testsupport GTest::gtest_main GTest::gmock)
gtest_discover_tests(engine_mod_tests)
