# The chat's tests run the real program state against the account-server stand-in.
tavrix_test_target(_program tst_aipage)
target_link_libraries(${_program} PRIVATE tavrix_view_desktop_ai tavrix_core tavrix_core_model_registry
  tavrix_platform_secrets)
# The road from a terminal on the local sshd to the chat runs the whole menu.
tavrix_test_target(_program tst_aichatfromterminal)
target_link_libraries(${_program} PRIVATE tavrix_view_desktop_menu tavrix_view_desktop_term tavrix_core
  tavrix_core_model_registry tavrix_platform_secrets tavrix_platform_ssh)

# Renders the open AI panel on a streamed Markdown answer to PNG files for a look by eye (not a test).
tavrix_add_screenshot(ai_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_screenshot.cpp
  LIBS tavrix_view_desktop_menu tavrix_view_desktop_home tavrix_core tavrix_core_model_registry
  tavrix_platform_secrets)
# The panel among the window's dialogs and overlays: the chat inside it reads the program
# state.
tavrix_test_target(_program tst_aipanellayers)
target_link_libraries(${_program} PRIVATE tavrix_view_desktop_ai tavrix_core tavrix_core_model_registry
  tavrix_platform_secrets)

# The real program on a terminal tab with the AI panel open, and a dialog over both (not a test).
tavrix_add_screenshot(ai_terminal_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/ai_terminal_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform)
