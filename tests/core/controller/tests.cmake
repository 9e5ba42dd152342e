# The page controllers' tests run, like the logic tests, on a real record store with the
# program's adapters and master key, so they link the whole core group.
file(GLOB _controller_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*/tst_*.cpp)
foreach(_src ${_controller_tests})
  get_filename_component(_test ${_src} NAME_WE)
  tavrix_test_target(_program ${_test})
  target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
endforeach()
