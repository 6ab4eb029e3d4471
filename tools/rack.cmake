# The synthesizer's bank: make-factory-bank (tools/bank.cmake) writes DefaultBank0 from the factory
# recipes into the build tree's resources, where the rack finds its factory bank. An edited recipe
# rebuilds it; a recipe file added or removed is found again by the glob's check at build time.
file(GLOB ORVO_FACTORY_RECIPES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/factory-bank/bank-*.txt)
set(ORVO_BANK_FILES ${ORVO_RESOURCE_DIR}/DefaultBank0)
add_custom_command(
  OUTPUT ${ORVO_BANK_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVO_RESOURCE_DIR}
  COMMAND make-factory-bank --recipes ${CMAKE_CURRENT_LIST_DIR}/factory-bank --out ${ORVO_RESOURCE_DIR}/DefaultBank0
  DEPENDS make-factory-bank wavetables ${ORVO_FACTORY_RECIPES}
  COMMENT "Generating the factory bank from its recipes"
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
