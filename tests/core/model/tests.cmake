# The record tests cover every record type, so they link the registration of all adapters.
target_link_libraries(tst_recordstorage PRIVATE tavrix_core_model_registry)
target_link_libraries(tst_recordjson PRIVATE tavrix_core_model_registry)
