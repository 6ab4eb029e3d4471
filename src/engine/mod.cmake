# The voice's modulation: parameter table, envelopes, LFOs, control ramps and modulation matrix.
add_library(orvo_engine_mod STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OVSynthParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ADSR.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LFO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlRamp.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModMatrix.cpp
)
target_link_libraries(orvo_engine_mod PUBLIC orvo_engine orvo_engine_dsp)
