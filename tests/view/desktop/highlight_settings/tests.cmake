# The rules page stores through the highlight service on the record store.
tavrix_test_target(_program tst_highlightsettingspage)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
