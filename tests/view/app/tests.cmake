# The main road meets the whole program and a real sshd.
tavrix_test_target(_program tst_mainroad)
target_link_libraries(${_program} PRIVATE tavrix_view tavrix_core tavrix_platform)
set_tests_properties(tst_mainroad PROPERTIES TIMEOUT 180)
