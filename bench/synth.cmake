# Benchmark of the synth instrument's worst case: 10 heavy voices and the whole master chain.
add_executable(instrument_bench ${CMAKE_CURRENT_LIST_DIR}/instrument_bench.cpp)
target_link_libraries(instrument_bench PRIVATE orvo_engine_synth orvo_engine_perf benchmark::benchmark)
add_dependencies(instrument_bench wavetables)
