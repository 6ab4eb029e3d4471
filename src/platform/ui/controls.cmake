# The toolkit's controls, alerts, action sheets, screens and interface-file loader.
find_package(nlohmann_json REQUIRED)

add_library(orvo_platform_ui_controls STATIC
  ${CMAKE_CURRENT_LIST_DIR}/ActionSheet.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AlertView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Button.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ChoicePanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ControlDrawing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InterfaceFile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/InterfaceRegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Label.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProgressView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScrollView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TextView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewController.cpp
)
target_link_libraries(orvo_platform_ui_controls
  PUBLIC orvo_platform_ui orvo_platform_base
  PRIVATE nlohmann_json::nlohmann_json)

# Interface files written by hand (resources/ui/*.json) go into the build tree's resources,
# where the loader finds them next to the executables.
file(GLOB ORVO_UI_INTERFACE_FILES CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/resources/ui/*.json)
foreach(file ${ORVO_UI_INTERFACE_FILES})
  get_filename_component(name ${file} NAME)
  configure_file(${file} ${ORVO_RESOURCE_DIR}/ui/${name} COPYONLY)
endforeach()
