# Benchmarks of the master effects chain.
add_executable(fx_bench ${CMAKE_CURRENT_LIST_DIR}/fx_bench.cpp)
target_link_libraries(fx_bench PRIVATE orvo_engine_fx benchmark::benchmark)
