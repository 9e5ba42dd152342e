# The terminal controller's tests meet the record store, the service logics and the
# master key, like the logic tests do.
file(GLOB _term_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(_src ${_term_tests})
  get_filename_component(_test ${_src} NAME_WE)
  tavrix_test_target(_program ${_test})
  target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
endforeach()
# Pictures of the log-in dialogs, built on demand.
tavrix_add_screenshot(host_key_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_key_screenshot.cpp
  LIBS tavrix_view_desktop_term)
# A live terminal: the mouse in vim and less, long lines through a resize, for a look by eye.
tavrix_add_screenshot(terminal_mouse_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/terminal_mouse_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform Qt6::Test)
