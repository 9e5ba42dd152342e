# The record tests cover every record type, so they link the registration of all adapters.
tavrix_test_target(_program tst_recordstorage)
target_link_libraries(${_program} PRIVATE tavrix_core_model_registry)
tavrix_test_target(_program tst_recordjson)
target_link_libraries(${_program} PRIVATE tavrix_core_model_registry)
