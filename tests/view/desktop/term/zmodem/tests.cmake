# The ZMODEM hand-off in a real tab meets the record store and the service logics, like
# the other terminal controller tests do.
target_link_libraries(tst_termzmodem PRIVATE tavrix_core tavrix_platform_secrets)
