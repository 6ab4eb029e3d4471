# Benchmarks of the synthesizer voice: nanoseconds per frame of one voice.
add_executable(voice_bench ${CMAKE_CURRENT_LIST_DIR}/voice_bench.cpp)
target_link_libraries(voice_bench PRIVATE orvo_engine_voice benchmark::benchmark)
add_dependencies(voice_bench wavetables)
