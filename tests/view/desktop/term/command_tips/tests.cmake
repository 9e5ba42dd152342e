# The suggestion tests read the stored settings, so they meet the record store and the
# master key like the logic tests do.
tavrix_test_target(_program tst_commandtips)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
