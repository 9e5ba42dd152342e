# The page tests meet the record store, the service logics and the master key like the
# other terminal tests; the road test drives the whole program against a real sshd.
foreach(_test tst_termpage tst_termtabstrip tst_supervisorycontrol tst_themeswitch)
  tavrix_test_target(_program ${_test})
  target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
endforeach()
# The road through the whole program: hosts opened in both rows against a real sshd.
tavrix_test_target(_program tst_termpageroad)
target_link_libraries(${_program} PRIVATE tavrix_view tavrix_core tavrix_platform)
set_tests_properties(tst_termpageroad PROPERTIES TIMEOUT 180)
# Where the keys go after the page's dialogs and overlays, in the whole program against a
# real sshd.
tavrix_test_target(_program tst_termfocusroad)
target_link_libraries(${_program} PRIVATE tavrix_view tavrix_core tavrix_platform)
set_tests_properties(tst_termfocusroad PROPERTIES TIMEOUT 180)

# A flood of output into a tab of the whole program against a real sshd.
tavrix_test_target(_program tst_termflood)
target_link_libraries(${_program} PRIVATE tavrix_view tavrix_core tavrix_platform)
set_tests_properties(tst_termflood PROPERTIES TIMEOUT 300)

# A first day on the terminal page: SFTP work, the built-in editor, then the page's
# dialogs, in the whole program against a real sshd.
tavrix_test_target(_program tst_termdialogsroad)
target_link_libraries(${_program} PRIVATE tavrix_view tavrix_core tavrix_platform)
set_tests_properties(tst_termdialogsroad PROPERTIES TIMEOUT 300)
