# The digital-look controls and the knob, added to the application library.
if(NOT DEFINED ORVO_APP_CONTROLS_TARGET)
  set(ORVO_APP_CONTROLS_TARGET orvo_app)
endif()
target_sources(${ORVO_APP_CONTROLS_TARGET} PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AppControlsClasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigiButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigiColor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigiField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigiSelect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigiSlider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DigiStepper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvoButton.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvoDigiControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvoDigiSlider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OrvoDigiToggle.cpp
)
