# The master effects chain: filter sections, equaliser, distortion, clip, delay, phaser,
# flanger, chorus, reverb and the master section with its parameter table.
add_library(orvo_engine_fx STATIC
  ${CMAKE_CURRENT_LIST_DIR}/EffectStage.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FilterSections.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EQ.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Distortion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Clip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DelayLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Delay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModulationStages.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModulationWave.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Reverb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVMasterParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVMaster.cpp
)
target_link_libraries(orvo_engine_fx PUBLIC orvo_engine orvo_engine_dsp)
