# The panel and its dialogs run on a real record store, against the account-server
# stand-in and the local sshd.
foreach(_test tst_commandpage tst_usecommand)
  tavrix_test_target(_program ${_test})
  target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets tavrix_core_model_registry)
endforeach()

# Renders the panel, the editor's tabs, the send and the share dialogs to PNG files for a
# look by eye (not a test).
tavrix_add_screenshot(command_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_screenshot.cpp
  LIBS tavrix_view_desktop_term tavrix_core_model_registry tavrix_platform_secrets)
