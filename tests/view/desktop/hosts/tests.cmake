# Renders the host list and the host dialog to PNG files for a look by eye (not a test).
add_executable(hosts_screenshot ${CMAKE_CURRENT_LIST_DIR}/hosts_screenshot.cpp)
target_link_libraries(hosts_screenshot PRIVATE tavrix_view_desktop_hosts tavrix_testsupport)
