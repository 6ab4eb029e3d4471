# The sequencer, its MIDI files, the sequencer objects and the MIDI output fan-out.
add_library(orvo_host_seq STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SeqRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Sequencer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiFileParser.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SequencerMidiFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AudioSequencer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MidiOut.cpp
)
target_link_libraries(orvo_host_seq PUBLIC orvo_engine orvo_engine_render orvo_engine_perf orvo_platform_base)
