# Benchmarks of the oscillators and filters (ns per frame of one module).
add_executable(dsp_bench ${CMAKE_CURRENT_LIST_DIR}/dsp_bench.cpp)
target_link_libraries(dsp_bench PRIVATE orvo_engine_dsp benchmark::benchmark)
add_dependencies(dsp_bench wavetables)
