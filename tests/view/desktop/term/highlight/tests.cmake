# The highlighting of real tabs meets the terminal controller and the highlight service,
# which run on the record store with the master key.
target_link_libraries(tst_keywordhighlighting PRIVATE tavrix_core tavrix_platform_secrets)
