# Tests of the instrument rack.
add_executable(host_rack_tests ${CMAKE_CURRENT_LIST_DIR}/RackTest.cpp)
target_link_libraries(host_rack_tests PRIVATE orvo_host_rack orvo_testsupport orvo_platform_base
  GTest::gtest_main GTest::gmock)
add_dependencies(host_rack_tests default-bank)
gtest_discover_tests(host_rack_tests)

# Tests of the offline renderer, which they run as a program.
add_executable(host_render_tool_tests ${CMAKE_CURRENT_LIST_DIR}/RenderToolTest.cpp)
target_link_libraries(host_render_tool_tests PRIVATE orvo_platform_audio GTest::gtest_main)
target_compile_definitions(host_render_tool_tests PRIVATE ORVO_RENDER_TOOL="$<TARGET_FILE:orvosynth-render>"
  ORVO_RESOURCE_DIR="${ORVO_RESOURCE_DIR}")
add_dependencies(host_render_tool_tests orvosynth-render)
gtest_discover_tests(host_render_tool_tests)
