# Tests of the synthesizer instrument: unison and auto-play answers, bank, keys through a performer.
add_executable(engine_synth_tests ${CMAKE_CURRENT_LIST_DIR}/OVInstrumentTest.cpp)
target_link_libraries(engine_synth_tests PRIVATE orvo_engine_synth orvo_engine_perf orvo_host_arp orvo_testsupport
  orvo_platform_base GTest::gtest_main GTest::gmock)
add_dependencies(engine_synth_tests wavetables)
gtest_discover_tests(engine_synth_tests PROPERTIES ENVIRONMENT "ORVO_RESOURCES=${ORVO_RESOURCE_DIR}")
