# MIDI input: the common input step with the controller map, the platform MIDI handler and the
# two accessories' handlers.
add_library(orvo_host_midi STATIC
  ${CMAKE_CURRENT_LIST_DIR}/MidiHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvoMidiHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CoreMidiHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AkaiMidiHandler.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Line6MidiHandler.cpp
)
target_link_libraries(orvo_host_midi PUBLIC orvo_host_rack orvo_platform_midi orvo_platform_accessory)
