# The dialog's tests run the real program state and show the login page after a log-out.
tavrix_test_target(_program tst_userinfo)
target_link_libraries(${_program} PRIVATE tavrix_view_desktop_login tavrix_core_model_registry
  tavrix_platform_secrets)
