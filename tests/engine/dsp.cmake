# Tests of the wave stores and files, the oscillators and the filters.
add_executable(engine_dsp_tests
  ${CMAKE_CURRENT_LIST_DIR}/WaveTableTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GeneratedWavesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VCOTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VCFTest.cpp
)
target_link_libraries(engine_dsp_tests PRIVATE orvo_engine_dsp orvo_testsupport GTest::gtest_main GTest::gmock)
target_compile_definitions(engine_dsp_tests PRIVATE ORVO_TEST_RESOURCE_DIR="${ORVO_RESOURCE_DIR}")
add_dependencies(engine_dsp_tests wavetables)
gtest_discover_tests(engine_dsp_tests PROPERTIES ENVIRONMENT "ORVO_RESOURCES=${ORVO_RESOURCE_DIR}")
