# The main road meets the whole program and a real sshd.
target_link_libraries(tst_mainroad PRIVATE tavrix_view tavrix_core tavrix_platform)
set_tests_properties(tst_mainroad PROPERTIES TIMEOUT 180)
