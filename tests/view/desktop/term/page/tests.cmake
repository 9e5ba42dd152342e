# The page tests meet the record store, the service logics and the master key like the
# other terminal tests; the road test drives the whole program against a real sshd.
foreach(_test tst_termpage tst_termtabstrip tst_supervisorycontrol)
  target_link_libraries(${_test} PRIVATE tavrix_core tavrix_platform_secrets)
endforeach()
# The road through the whole program: hosts opened in both rows against a real sshd.
target_link_libraries(tst_termpageroad PRIVATE tavrix_view tavrix_core tavrix_platform)
set_tests_properties(tst_termpageroad PROPERTIES TIMEOUT 180)
