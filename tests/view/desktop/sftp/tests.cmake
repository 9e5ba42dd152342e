# The SFTP panel's tests meet the record store, the service logics and the master key like
# the other terminal tests, and drive a live terminal beside the panel.
tavrix_test_target(_program tst_sftpwidget)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
set_tests_properties(tst_sftpwidget PROPERTIES TIMEOUT 600)
# Renders the panel beside a live terminal to a PNG file for a look by eye (not a test).
tavrix_add_screenshot(sftp_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/sftp_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform Qt6::Test)
tavrix_test_target(_program tst_sftptransfers)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
set_tests_properties(tst_sftptransfers PROPERTIES TIMEOUT 900)
# The same window with the transfer sheet up over running, paused and finished tasks.
tavrix_add_screenshot(transfer_sheet_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/transfer_sheet_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform Qt6::Test)
# Remote editing in local copies and the write-back loop, against a real sshd.
tavrix_test_target(_program tst_sftpedit)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
set_tests_properties(tst_sftpedit PROPERTIES TIMEOUT 600)
# Names as long as the file system takes, downloaded, unpacked and edited against a real sshd.
tavrix_test_target(_program tst_sftplongnames)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
set_tests_properties(tst_sftplongnames PROPERTIES TIMEOUT 900)
# The program itself asking each SFTP question in its dialogs, one PNG per question.
tavrix_add_screenshot(sftp_questions_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/sftp_questions_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform Qt6::Test)
# Host and file names with directional and control characters, in the real program.
tavrix_add_screenshot(names_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/names_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform Qt6::Test)
# The panel's own screens in the real program: its start, its boxes, the transfer sheet and
# the built-in editor from the panel and from the status bar.
tavrix_add_screenshot(sftp_screens_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/sftp_screens_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform Qt6::Test)
# Names in the host's legacy encoding listed, moved and edited by their bytes, against a real sshd.
tavrix_test_target(_program tst_sftphostencoding)
target_link_libraries(${_program} PRIVATE tavrix_core tavrix_platform_secrets)
set_tests_properties(tst_sftphostencoding PROPERTIES TIMEOUT 600)
# A GBK host's names in the terminal and in the panel, in the real program.
tavrix_add_screenshot(host_encoding_screenshot SOURCES ${CMAKE_CURRENT_LIST_DIR}/host_encoding_screenshot.cpp
  LIBS tavrix_view tavrix_core tavrix_platform Qt6::Test)
