# The service's tests run the real program state: record adapters and the master key.
target_link_libraries(tst_httpservice PRIVATE tavrix_core_http tavrix_core_model_registry tavrix_platform_secrets)
target_link_libraries(tst_accountapi PRIVATE tavrix_core_http tavrix_core_model_registry tavrix_platform_secrets)
