# Tests of the toolkit's controls, alerts, action sheets, screens and interface files, the
# control gallery (PNG files under reports/gallery/ of the build tree) and the Xvfb smoke test.
add_executable(platform_uicontrols_tests
  ${CMAKE_CURRENT_LIST_DIR}/AlertActionSheetTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ButtonTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlGallery.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GalleryTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InterfaceFileTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextFieldTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextLayoutTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextViewScrollTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiControlsTestHome.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewControllerTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XvfbSmokeTest.cpp
)
target_link_libraries(platform_uicontrols_tests PRIVATE orvo_platform_ui_controls orvo_platform_ui orvo_platform_base
  GTest::gtest_main GTest::gmock)
target_compile_definitions(platform_uicontrols_tests PRIVATE
  ORVO_TEST_DATA="${CMAKE_SOURCE_DIR}/tests/data"
  ORVO_GALLERY_DIR="${CMAKE_BINARY_DIR}/reports/gallery"
  ORVO_TEST_HOME="${CMAKE_BINARY_DIR}/tests/uicontrols-home")
# Fontconfig, Pango and SDL keep caches for the life of the process; LeakSanitizer is told so.
gtest_discover_tests(platform_uicontrols_tests PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/ui-lsan.supp:print_suppressions=0")
