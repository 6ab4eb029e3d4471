# The on-screen keyboards and the octave overview strip, added to the application library.
target_sources(orvo_app PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KeyboardView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DualKeyboardView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OverviewButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyboardClasses.cpp
)
