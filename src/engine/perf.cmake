# The performer with its key map, and the sample player.
add_library(orvo_engine_perf STATIC
  ${CMAKE_CURRENT_LIST_DIR}/KeyMap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioPerformer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SamplingInstrument.cpp
)
target_link_libraries(orvo_engine_perf PUBLIC orvo_engine orvo_engine_render orvo_engine_mod)
