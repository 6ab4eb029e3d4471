# libFuzzer target of the Standard MIDI File reader (seed corpus in corpus/midi_file_reader).
add_executable(midi_file_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/midi_file_reader_fuzz.cpp)
target_link_libraries(midi_file_reader_fuzz PRIVATE orvo_host_seq orvo_fuzzsupport orvo_platform_base)
target_link_options(midi_file_reader_fuzz PRIVATE -fsanitize=fuzzer)
