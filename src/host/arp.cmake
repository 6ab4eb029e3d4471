# The auto-players: arpeggiator with its parameter group, note orders and transposition, the
# metronome click, and the rhythms and step clock they share.
add_library(orvo_host_arp STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AudioPattern.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AutoPlayClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVArpeggioParams.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioArpeggiator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ArpNoteOrder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioClick.cpp
)
target_link_libraries(orvo_host_arp PUBLIC orvo_engine orvo_engine_render orvo_engine_perf)
