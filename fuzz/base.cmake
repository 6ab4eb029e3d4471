# The settings reader's fuzz target.
add_executable(plist_reader_fuzz ${CMAKE_CURRENT_LIST_DIR}/plist_reader_fuzz.cpp)
target_link_libraries(plist_reader_fuzz PRIVATE orvo_platform_base)
target_link_options(plist_reader_fuzz PRIVATE -fsanitize=fuzzer)
