# The synthesizer voice: note generator, control step and block renderer.
add_library(orvo_engine_voice STATIC
  ${CMAKE_CURRENT_LIST_DIR}/OVSynth.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OVSynthControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VoiceRenderer.cpp
)
target_link_libraries(orvo_engine_voice PUBLIC orvo_engine orvo_engine_dsp orvo_engine_mod orvo_engine_render)

# The block renderer's loop is two long chains of dependent filter operations beside the
# oscillators' independent ones: GCC's scheduling before register allocation (register pressure
# aware) orders them so that the processor keeps both going, about 8 % faster per voice. It
# changes no arithmetic; contraction into FMA stays off. Not for the sanitizer builds, where it
# only makes the file very slow to compile.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT ORVO_SANITIZE)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/VoiceRenderer.cpp PROPERTIES
    COMPILE_OPTIONS "-fschedule-insns;-fsched-pressure;-ffp-contract=off")
endif()
if(ORVO_SANITIZE OR ORVO_FUZZ)
  set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/VoiceRenderer.cpp PROPERTIES COMPILE_DEFINITIONS ORVO_SANITIZED_BUILD)
endif()
