# The page tests meet the record store, the service logics and the master key like the
# other terminal tests; the road test drives the whole program against a real sshd.
foreach(_test tst_termpage tst_termtabstrip tst_supervisorycontrol)
  target_link_libraries(${_test} PRIVATE tavrix_core tavrix_platform_secrets)
endforeach()
