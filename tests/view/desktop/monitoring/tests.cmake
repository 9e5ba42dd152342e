# The monitoring panel full of figures, for a look by eye.
tavrix_add_screenshot(monitoring_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/monitoring_screenshot.cpp
  LIBS tavrix_view_desktop_term)
