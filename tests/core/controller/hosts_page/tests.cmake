# The host list logics reach the platform through several core areas.
foreach(_test tst_hostslogic tst_addlogic)
  tavrix_test_target(_program ${_test})
  target_link_libraries(${_program} PRIVATE tavrix_platform)
endforeach()
