# Benchmarks of the render loop: chunks with stub voices, event delivery.
add_executable(render_bench ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp)
target_include_directories(render_bench PRIVATE ${CMAKE_SOURCE_DIR}/tests/engine)
target_link_libraries(render_bench PRIVATE orvo_engine_render orvo_testsupport benchmark::benchmark)
