# The index page reads its start-up setting from the record store of a real program state.
tavrix_test_target(_program tst_indexpage)
target_link_libraries(${_program} PRIVATE tavrix_core_model_registry tavrix_platform_secrets)
