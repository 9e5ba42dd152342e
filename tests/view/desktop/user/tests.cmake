# The dialog's tests run the real program state and show the login page after a log-out.
target_link_libraries(tst_userinfo PRIVATE tavrix_view_desktop_login tavrix_core_model_registry
  tavrix_platform_secrets)
