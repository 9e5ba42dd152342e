# Sending to real shells opens tabs through the terminal controller, which meets the
# record store, the service logics and the master key.
tavrix_test_target(_program tst_sendtoall)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
