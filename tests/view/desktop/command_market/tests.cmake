# The market page runs the real program state against the account-server stand-in.
tavrix_test_target(_program tst_commandmarketpage)
target_link_libraries(${_program} PRIVATE tavrix_core_model_registry tavrix_platform_secrets)

# Renders the market page, the preview and the download dialogs to PNG files for a look by
# eye (not a test).
tavrix_add_screenshot(market_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/market_screenshot.cpp
  LIBS tavrix_view_desktop_command_market tavrix_core_model_registry tavrix_platform_secrets)
