# The oscillator waves: make-wavetables writes wave_0.bin .. wave_19.bin into the build tree's resources.
add_executable(make-wavetables ${CMAKE_CURRENT_LIST_DIR}/make-wavetables.cpp)
# The generator runs at every clean build, sanitizer builds too: always optimise it.
target_compile_options(make-wavetables PRIVATE -O2)

set(ORVO_WAVE_FILES "")
foreach(i RANGE 0 19)
  list(APPEND ORVO_WAVE_FILES ${ORVO_RESOURCE_DIR}/wave_${i}.bin)
endforeach()
add_custom_command(
  OUTPUT ${ORVO_WAVE_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVO_RESOURCE_DIR}
  COMMAND make-wavetables ${ORVO_RESOURCE_DIR}
  DEPENDS make-wavetables
  COMMENT "Generating the oscillator wave files"
  VERBATIM)
add_custom_target(wavetables ALL DEPENDS ${ORVO_WAVE_FILES})
