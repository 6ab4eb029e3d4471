# The instrument rack: instruments, performers, arpeggiator, sequencers, banks and the locked
# entry points for keys, parameters and programs.
add_library(orvo_host_rack STATIC ${CMAKE_CURRENT_LIST_DIR}/AudioRack.cpp)
target_link_libraries(orvo_host_rack PUBLIC orvo_engine_synth orvo_host_arp orvo_host_seq orvo_host_host
  orvo_platform_base)
