# The highlighting of real tabs meets the terminal controller and the highlight service,
# which run on the record store with the master key.
tavrix_test_target(_program tst_keywordhighlighting)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
