# Benchmarks of the voice's modulation: one control step of envelopes, LFOs and matrix; knot fills.
add_executable(mod_bench ${CMAKE_CURRENT_LIST_DIR}/ModBench.cpp)
target_link_libraries(mod_bench PRIVATE orvo_engine_mod orvo_testsupport benchmark::benchmark)
