# Tests of the render loop, voices, instruments and tempo clock.
add_executable(engine_render_tests
  ${CMAKE_CURRENT_LIST_DIR}/AudioEngineTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioVoiceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioInstrumentTest.cpp
)
target_link_libraries(engine_render_tests PRIVATE orvo_engine_render orvo_testsupport orvo_platform_base
  GTest::gtest_main GTest::gmock)
gtest_discover_tests(engine_render_tests)
