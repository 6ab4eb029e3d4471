# Tests of the key map, the performer and the sample player.
add_executable(engine_perf_tests
  ${CMAKE_CURRENT_LIST_DIR}/KeyMapTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioPerformerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SamplingInstrumentTest.cpp
)
target_link_libraries(engine_perf_tests PRIVATE orvo_engine_perf orvo_testsupport orvo_platform_base
  GTest::gtest_main GTest::gmock)
gtest_discover_tests(engine_perf_tests)
