# Tests of the synthesizer voice: control step, block renderer, the voice in the engine.
add_executable(engine_voice_tests
  ${CMAKE_CURRENT_LIST_DIR}/VoiceRendererTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVSynthTest.cpp
)
target_link_libraries(engine_voice_tests PRIVATE orvo_engine_voice orvo_testsupport orvo_platform_base
  GTest::gtest_main GTest::gmock)
add_dependencies(engine_voice_tests wavetables)
gtest_discover_tests(engine_voice_tests PROPERTIES ENVIRONMENT "ORVO_RESOURCES=${ORVO_RESOURCE_DIR}")
