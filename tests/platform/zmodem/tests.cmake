# Runs the multiplexer on a real PTY shell of the local sshd.
tavrix_test_target(_program tst_ZmodemOverSsh)
target_link_libraries(${_program} PRIVATE tavrix_platform_ssh)
