# The MIDI byte parser's fuzz target.
add_executable(midi_bytes_fuzz ${CMAKE_CURRENT_LIST_DIR}/midi_bytes_fuzz.cpp)
target_link_libraries(midi_bytes_fuzz PRIVATE orvo_platform_midi)
target_link_options(midi_bytes_fuzz PRIVATE -fsanitize=fuzzer)

# The platform MIDI handler's fuzz target: packets through the fake service, with loopWork.
add_executable(midi_handler_fuzz ${CMAKE_CURRENT_LIST_DIR}/midi_handler_fuzz.cpp)
target_link_libraries(midi_handler_fuzz PRIVATE orvo_host_midi)
target_link_options(midi_handler_fuzz PRIVATE -fsanitize=fuzzer)
