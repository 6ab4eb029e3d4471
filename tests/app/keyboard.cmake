# Tests of the on-screen keyboard: keys, velocities, slots, hold, slides, scrolling and the overview.
add_executable(app_keyboard_tests
  ${CMAKE_CURRENT_LIST_DIR}/KeyboardViewTest.cpp
)
target_link_libraries(app_keyboard_tests PRIVATE orvo_app orvo_testsupport GTest::gtest_main GTest::gmock)
gtest_discover_tests(app_keyboard_tests PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/ui-lsan.supp:print_suppressions=0")
