# The installed program: `cmake --install` into a scratch prefix, and the Debian package
# that `cpack` makes from the same build. Both copy what the build made, so they cost
# seconds, not a build of their own.
tavrix_register_test(tst_install
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-install install ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} TIMEOUT 120)
tavrix_register_test(tst_debpackage
  COMMAND ${CMAKE_CURRENT_LIST_DIR}/check-install package ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR} TIMEOUT 300)
set_tests_properties(tst_install tst_debpackage PROPERTIES SKIP_RETURN_CODE 77)
