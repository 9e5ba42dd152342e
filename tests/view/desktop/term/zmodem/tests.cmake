# The ZMODEM hand-off in a real tab meets the record store and the service logics, like
# the other terminal controller tests do.
tavrix_test_target(_program tst_termzmodem)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
