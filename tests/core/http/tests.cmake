# The service's tests run the real program state: record adapters and the master key.
foreach(_test tst_httpservice tst_accountapi tst_commandmarketapi tst_cloudsync)
  tavrix_test_target(_program ${_test})
  target_link_libraries(${_program} PRIVATE tavrix_core_http tavrix_core_model_registry tavrix_platform_secrets)
endforeach()
