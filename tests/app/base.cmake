# Tests of the application framework: value controls, parameter pages on a real rack, the start-up
# views, the about screen and the artwork tool.
add_executable(app_base_tests
  ${CMAKE_CURRENT_LIST_DIR}/OrvoControlTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElementViewControllerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BaseViewsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArtworkToolTest.cpp
)
target_link_libraries(app_base_tests PRIVATE orvo_app orvo_testsupport GTest::gtest_main GTest::gmock)
target_compile_definitions(app_base_tests PRIVATE ORVO_ARTWORK_TOOL="$<TARGET_FILE:make-artwork>"
  ORVO_TEST_RESOURCE_DIR="${ORVO_RESOURCE_DIR}")
add_dependencies(app_base_tests make-artwork artwork wavetables)
gtest_discover_tests(app_base_tests PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/ui-lsan.supp:print_suppressions=0")
