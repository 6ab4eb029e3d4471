# The factory bank's generator: make-factory-bank reads the recipes in factory-bank/ (the rule that
# runs it, the default-bank target, is in rack.cmake).
add_library(orvo_factory_recipe STATIC ${CMAKE_CURRENT_LIST_DIR}/FactoryRecipe.cpp)
target_link_libraries(orvo_factory_recipe PUBLIC orvo_engine)
target_include_directories(orvo_factory_recipe PUBLIC ${CMAKE_CURRENT_LIST_DIR})

add_executable(make-factory-bank ${CMAKE_CURRENT_LIST_DIR}/make-factory-bank.cpp)
target_link_libraries(make-factory-bank PRIVATE orvo_factory_recipe orvo_engine_synth orvo_host_arp)
