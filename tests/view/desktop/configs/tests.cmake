# The settings page and the update overlay meet the record store, the account-server
# stand-in and the master key.
foreach(_test tst_configspage tst_updateversion)
  tavrix_test_target(_program ${_test})
  target_link_libraries(${_program} PRIVATE tavrix_core_model_registry tavrix_platform_secrets)
endforeach()

# Renders the settings page in both themes and the update overlay to PNG files for a look
# by eye (not a test).
tavrix_add_screenshot(configs_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/configs_screenshot.cpp
  LIBS tavrix_view_desktop_configs tavrix_view_desktop_index tavrix_core_model_registry
  tavrix_platform_secrets)
