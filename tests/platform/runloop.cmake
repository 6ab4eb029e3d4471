# Tests of the main loop, timers, posting, notifications, user defaults and URL opening.
add_executable(platform_runloop_tests
  ${CMAKE_CURRENT_LIST_DIR}/AllocationCounter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RunLoopTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NotificationCenterTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PropertyListTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UserDefaultsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenUrlTest.cpp
)
target_link_libraries(platform_runloop_tests PRIVATE orvo_platform_base GTest::gtest_main GTest::gmock)
gtest_discover_tests(platform_runloop_tests)
