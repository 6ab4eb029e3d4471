# The artwork: make-artwork draws every registered image (tools/artwork/*.cpp) and writes it at
# 1x and @2x as PNG into the build tree's resources.
file(GLOB ORVO_ARTWORK_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/artwork/*.cpp)
add_executable(make-artwork ${CMAKE_CURRENT_LIST_DIR}/make-artwork.cpp ${ORVO_ARTWORK_SOURCES})
target_include_directories(make-artwork PRIVATE ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR})
target_link_libraries(make-artwork PRIVATE orvo_platform_ui)
# The fonts' and Pango's process-lifetime caches are not leaks: sanitizer builds are told so.

set(ORVO_ARTWORK_STAMP ${CMAKE_BINARY_DIR}/artwork.stamp)
add_custom_command(
  OUTPUT ${ORVO_ARTWORK_STAMP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVO_RESOURCE_DIR}
  COMMAND ${CMAKE_COMMAND} -E env
          "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/platform/ui-lsan.supp:print_suppressions=0"
          $<TARGET_FILE:make-artwork> ${ORVO_RESOURCE_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${ORVO_ARTWORK_STAMP}
  DEPENDS make-artwork
  COMMENT "Drawing the artwork"
  VERBATIM)
add_custom_target(artwork ALL DEPENDS ${ORVO_ARTWORK_STAMP})
