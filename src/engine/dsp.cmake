# The voice's signal modules: wave stores, oscillators, filters and their tables.
add_library(orvo_engine_dsp STATIC
  ${CMAKE_CURRENT_LIST_DIR}/WaveTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WavePaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BlockOperator.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VCO.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VCF.cpp
)
target_link_libraries(orvo_engine_dsp PUBLIC orvo_engine)
