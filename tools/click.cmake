# The metronome's samples: make-clicks writes Click0.wav (beat) and Click1.wav (accent) into the
# build tree's resources.
add_executable(make-clicks ${CMAKE_CURRENT_LIST_DIR}/make-clicks.cpp)
target_link_libraries(make-clicks PRIVATE PkgConfig::SNDFILE)
# The generator runs at every clean build, sanitizer builds too: always optimise it.
target_compile_options(make-clicks PRIVATE -O2)

set(ORVO_CLICK_FILES ${ORVO_RESOURCE_DIR}/Click0.wav ${ORVO_RESOURCE_DIR}/Click1.wav)
add_custom_command(
  OUTPUT ${ORVO_CLICK_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVO_RESOURCE_DIR}
  COMMAND make-clicks ${ORVO_RESOURCE_DIR}
  DEPENDS make-clicks
  COMMENT "Generating the click samples"
  VERBATIM)
add_custom_target(clicks ALL DEPENDS ${ORVO_CLICK_FILES})
