# The synthesizer instrument: voices, wave stores, master chain and bank together.
add_library(orvo_engine_synth STATIC ${CMAKE_CURRENT_LIST_DIR}/OVInstrument.cpp)
target_link_libraries(orvo_engine_synth PUBLIC orvo_engine_voice orvo_engine_fx orvo_engine_dsp orvo_engine_render)
