# The terminal controller's tests meet the record store, the service logics and the
# master key, like the logic tests do.
file(GLOB _term_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(_src ${_term_tests})
  get_filename_component(_test ${_src} NAME_WE)
  tavrix_test_target(_program ${_test})
  target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
endforeach()
