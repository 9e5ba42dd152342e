# The frame's edge cases run on a real X window: a probe program that the test starts under
# xvfb-run.
add_executable(frame_probe ${CMAKE_CURRENT_LIST_DIR}/frame_probe.cpp)
target_link_libraries(frame_probe PRIVATE tavrix_view_desktop_home tavrix_view_desktop_term Qt6::Test)
tavrix_test_target(_program tst_windowframe)
add_dependencies(${_program} frame_probe)
target_compile_definitions(${_program} PRIVATE FRAME_PROBE="$<TARGET_FILE:frame_probe>")
set_tests_properties(tst_windowframe PROPERTIES TIMEOUT 240)
# The real program's pages under the caption buttons and the AI panel, for a look by eye.
tavrix_add_screenshot(pages_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/pages_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform)
