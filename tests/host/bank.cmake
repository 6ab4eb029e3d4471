# Tests of the factory bank: its recipe reader and builder, the render figures, and the check of
# every program's render.
add_library(orvo_bank_analysis STATIC ${CMAKE_CURRENT_LIST_DIR}/BankAnalysis.cpp)
target_link_libraries(orvo_bank_analysis PUBLIC orvo_engine)
target_include_directories(orvo_bank_analysis PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(orvo_bank_analysis PRIVATE ORVO_TEST_RESOURCE_DIR="${ORVO_RESOURCE_DIR}")

add_executable(host_bank_tests ${CMAKE_CURRENT_LIST_DIR}/FactoryRecipeTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BankAnalysisTest.cpp)
target_link_libraries(host_bank_tests PRIVATE orvo_factory_recipe orvo_bank_analysis orvo_engine_synth orvo_host_arp
  GTest::gtest_main GTest::gmock)
add_dependencies(host_bank_tests wavetables)
gtest_discover_tests(host_bank_tests)

# The bank check renders all programs of the generated bank file and writes the spectra report,
# a build artefact kept to compare the sounds over time.
add_executable(host_bank_check_tests ${CMAKE_CURRENT_LIST_DIR}/FactoryBankCheckTest.cpp)
target_link_libraries(host_bank_check_tests PRIVATE orvo_bank_analysis orvo_engine_synth orvo_host_arp
  orvo_platform_audio orvo_platform_base GTest::gtest_main)
target_compile_definitions(host_bank_check_tests PRIVATE ORVO_RENDER_TOOL="$<TARGET_FILE:orvosynth-render>"
  ORVO_RESOURCE_DIR="${ORVO_RESOURCE_DIR}"
  ORVO_BANK_REPORT_FILE="${CMAKE_BINARY_DIR}/reports/factory-bank-spectra.txt")
add_dependencies(host_bank_check_tests orvosynth-render default-bank wavetables)
gtest_discover_tests(host_bank_check_tests PROPERTIES TIMEOUT 600)
