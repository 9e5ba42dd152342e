# Runs the multiplexer on a real PTY shell of the local sshd.
target_link_libraries(tst_ZmodemOverSsh PRIVATE tavrix_platform_ssh)
