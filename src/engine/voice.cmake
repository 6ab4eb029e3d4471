# The synthesizer voice: note generator, control step and block renderer.
add_library(orvo_engine_voice STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OVSynth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVSynthControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceRenderer.cpp
)
target_link_libraries(orvo_engine_voice PUBLIC orvo_engine orvo_engine_dsp orvo_engine_mod orvo_engine_render)
