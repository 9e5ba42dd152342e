# Renders the host list and the host dialog to PNG files for a look by eye (not a test).
tavrix_add_screenshot(hosts_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/hosts_screenshot.cpp
  LIBS tavrix_view_desktop_hosts)
