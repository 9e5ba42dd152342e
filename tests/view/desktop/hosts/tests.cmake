# Renders the host list and the host dialog to PNG files for a look by eye (not a test).
tavrix_add_screenshot(hosts_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosts_screenshot.cpp
  LIBS tavrix_view_desktop_hosts)

# Renders the cloud restore dialog and the sync password dialogs to PNG files (not a test).
tavrix_add_screenshot(cloud_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/cloud_screenshot.cpp
  LIBS tavrix_view_desktop_hosts)

# The real program's account screens without a server, or with one that does not answer.
tavrix_add_screenshot(no_server_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/no_server_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform Qt6::Test)

# The Chinese screens include a terminal's log-in questions, which the terminal view asks.
tavrix_test_target(_program tst_chinesescreens)
target_link_libraries(${_program} PRIVATE tavrix_view_desktop_term)
