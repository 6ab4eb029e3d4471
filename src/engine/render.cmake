# The render loop: tempo clock, instruments, voices and the engine.
add_library(orvo_engine_render STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AudioTime.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioInstrument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioVoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioEngine.cpp
)
target_link_libraries(orvo_engine_render PUBLIC orvo_engine PRIVATE orvo_platform_base)
