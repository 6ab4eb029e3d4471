# Redraw benchmark of the view toolkit's control gallery.
add_executable(ui_bench
  ${CMAKE_CURRENT_LIST_DIR}/UiBench.cpp
  ${CMAKE_SOURCE_DIR}/tests/platform/ControlGallery.cpp
)
target_include_directories(ui_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/platform)
target_link_libraries(ui_bench PRIVATE orvo_platform_ui_controls orvo_platform_ui orvo_platform_base benchmark::benchmark)
