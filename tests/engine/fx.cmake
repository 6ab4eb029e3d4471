# Tests of the master effects chain.
add_executable(engine_fx_tests
  ${CMAKE_CURRENT_LIST_DIR}/EQTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DelayTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModulationStagesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReverbTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVMasterTest.cpp
)
target_link_libraries(engine_fx_tests PRIVATE orvo_engine_fx orvo_testsupport GTest::gtest_main GTest::gmock)
add_dependencies(engine_fx_tests wavetables)
gtest_discover_tests(engine_fx_tests PROPERTIES ENVIRONMENT "ORVO_RESOURCES=${ORVO_RESOURCE_DIR}")
