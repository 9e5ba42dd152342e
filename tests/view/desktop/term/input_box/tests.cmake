# Sending to real shells opens tabs through the terminal controller, which meets the
# record store, the service logics and the master key.
target_link_libraries(tst_sendtoall PRIVATE tavrix_core tavrix_platform_secrets)
