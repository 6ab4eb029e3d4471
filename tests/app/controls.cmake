# Tests of the digital-look controls and the knob: touch rules, values, receivers and drawing.
add_executable(app_controls_tests
  ${CMAKE_CURRENT_LIST_DIR}/ControlsInterfaceTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigiButtonTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigiControlsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KnobTest.cpp
)
target_link_libraries(app_controls_tests PRIVATE orvo_app orvo_testsupport GTest::gtest_main GTest::gmock)
# Fontconfig and Pango keep caches for the life of the process; LeakSanitizer is told so.
gtest_discover_tests(app_controls_tests PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/ui-lsan.supp:print_suppressions=0")
