# The MIDI byte parser's fuzz target.
add_executable(midi_bytes_fuzz ${CMAKE_CURRENT_LIST_DIR}/midi_bytes_fuzz.cpp)
target_link_libraries(midi_bytes_fuzz PRIVATE orvo_platform_midi)
target_link_options(midi_bytes_fuzz PRIVATE -fsanitize=fuzzer)
