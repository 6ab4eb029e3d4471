# The synthesizer's bank: make-default-bank writes DefaultBank0 (288 default programs) into the
# build tree's resources, where the rack finds its factory bank.
add_executable(make-default-bank ${CMAKE_CURRENT_LIST_DIR}/make-default-bank.cpp)
target_link_libraries(make-default-bank PRIVATE orvo_engine_synth orvo_host_arp)

set(ORVO_BANK_FILES ${ORVO_RESOURCE_DIR}/DefaultBank0)
add_custom_command(
  OUTPUT ${ORVO_BANK_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVO_RESOURCE_DIR}
  COMMAND make-default-bank ${ORVO_RESOURCE_DIR}
  DEPENDS make-default-bank wavetables
  COMMENT "Generating the default bank"
  VERBATIM)
add_custom_target(default-bank ALL DEPENDS ${ORVO_BANK_FILES})

# The offline renderer: the whole engine, rack and host on the null device, pumped at full speed.
add_executable(orvosynth-render ${CMAKE_CURRENT_LIST_DIR}/orvosynth-render.cpp)
target_link_libraries(orvosynth-render PRIVATE orvo_host_rack orvo_platform_audio orvo_platform_base)
add_dependencies(orvosynth-render default-bank)
if(TARGET clicks)
  add_dependencies(orvosynth-render clicks)
endif()
install(TARGETS orvosynth-render RUNTIME DESTINATION bin)
