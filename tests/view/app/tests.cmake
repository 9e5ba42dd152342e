# The main road meets the whole program and a real sshd.
tavrix_test_target(_program tst_mainroad)
target_link_libraries(${_program} PRIVATE tavrix_view tavrix_core tavrix_platform)
set_tests_properties(tst_mainroad PROPERTIES TIMEOUT 180)

# Quitting with cloud sync set to upload first, on the whole program in a process of its
# own, which the test starts beside its stand-in of the account server.
add_executable(sync_quit_probe ${CMAKE_CURRENT_LIST_DIR}/sync_quit_probe.cpp)
target_link_libraries(sync_quit_probe PRIVATE tavrix_view tavrix_core tavrix_platform Qt6::Test)
target_include_directories(sync_quit_probe PRIVATE ${CMAKE_SOURCE_DIR}/tests)
tavrix_test_target(_program tst_syncquit)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
add_dependencies(${_program} sync_quit_probe)
target_compile_definitions(${_program} PRIVATE SYNC_QUIT_PROBE="$<TARGET_FILE:sync_quit_probe>")
set_tests_properties(tst_syncquit PROPERTIES TIMEOUT 300)

# The second start runs the real program twice on one data folder.
tavrix_test_target(_program tst_secondstart)
add_dependencies(${_program} tavrix)
target_compile_definitions(${_program} PRIVATE TAVRIX_PROGRAM="$<TARGET_FILE:tavrix>")
set_tests_properties(tst_secondstart PROPERTIES TIMEOUT 300)
