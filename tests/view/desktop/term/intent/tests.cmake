# These tests meet the record store, the service logics and the master key through the
# terminal controller, like the terminal controller's own tests.
file(GLOB _tests_here CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tst_*.cpp)
foreach(_src ${_tests_here})
  get_filename_component(_test ${_src} NAME_WE)
  tavrix_test_target(_program ${_test})
  target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
endforeach()
