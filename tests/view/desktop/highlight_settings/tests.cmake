# The rules page stores through the highlight service on the record store.
target_link_libraries(tst_highlightsettingspage PRIVATE tavrix_core tavrix_platform_secrets)
