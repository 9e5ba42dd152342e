# The host list logics reach the platform through several core areas; the platform group
# (linked as one rescanned group) resolves them whatever order the areas come in.
foreach(_test tst_hostslogic tst_addlogic)
  target_link_libraries(${_test} PRIVATE tavrix_platform)
endforeach()
