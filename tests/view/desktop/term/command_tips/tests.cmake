# The suggestion tests read the stored settings, so they meet the record store and the
# master key like the logic tests do.
target_link_libraries(tst_commandtips PRIVATE tavrix_core tavrix_platform_secrets)
