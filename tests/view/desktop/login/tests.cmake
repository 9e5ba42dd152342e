# The login tests run the real program state against the account-server stand-in.
tavrix_test_target(_program tst_loginpage)
target_link_libraries(${_program} PRIVATE tavrix_core_model_registry tavrix_platform_secrets)

# Renders the login page and the user-info dialog to PNG files for a look by eye (not a test).
tavrix_add_screenshot(account_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/account_screenshot.cpp
  LIBS tavrix_view_desktop_login tavrix_view_desktop_user tavrix_core_model_registry tavrix_platform_secrets)

# The registration, password reset and e-mail change screens against the same stand-in.
tavrix_test_target(_program tst_accountscreens)
target_link_libraries(${_program} PRIVATE tavrix_core_model_registry tavrix_platform_secrets)
