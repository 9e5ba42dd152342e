# The menu's tests run the real program state against the account-server stand-in and a
# local sshd, like the terminal's and the login page's tests.
tavrix_test_target(_program tst_menupage)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_core_model_registry tavrix_platform_secrets)

# Renders the menu with its notice and the AI panel to PNG files for a look by eye (not a test).
tavrix_add_screenshot(menu_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/menu_screenshot.cpp
  LIBS tavrix_view_desktop_menu tavrix_view_desktop_home tavrix_core tavrix_core_model_registry
  tavrix_platform_secrets)
