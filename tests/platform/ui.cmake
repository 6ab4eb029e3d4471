# Tests of the view toolkit's core: views, touches, layers, drawing, text, images, the window,
# the application's life cycle and the SDL2 and offscreen backends.
add_executable(platform_ui_tests
  ${CMAKE_CURRENT_LIST_DIR}/UiViewTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiRenderTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiTextTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiApplicationTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UiSdlTest.cpp
)
pkg_check_modules(UI_TEST_SDL2 REQUIRED IMPORTED_TARGET sdl2)
target_link_libraries(platform_ui_tests PRIVATE orvo_platform_ui orvo_platform_base
  GTest::gtest_main GTest::gmock PkgConfig::UI_TEST_SDL2)
# Fontconfig, Pango and SDL keep caches for the life of the process; LeakSanitizer is told so.
gtest_discover_tests(platform_ui_tests PROPERTIES ENVIRONMENT
  "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/ui-lsan.supp:print_suppressions=0")
