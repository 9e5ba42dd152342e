target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_core_session
  tavrix_core_logic_hosts tavrix_core_logic_certificate tavrix_core_logic_config tavrix_core_logic_index
  tavrix_view_desktop_index)
# The tab strips reach the side menu, and quick connect opens hosts through the host list's logic.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_logic_menu tavrix_core_controller_hosts_page)
# The status bar opens the highlight rules page.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_desktop_highlight_settings)
# The right-hand panel shows the monitoring panel; the snippets page cuts its cells with
# the host list's elided label.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_desktop_monitoring tavrix_view_desktop_hosts)
# The terminal's state keeps the SFTP tasks and the copies open for editing, and its
# controller owns the loop that writes them back; the SFTP panel itself lies above.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_sftp)
# The snippets panel reads the snippets, the account and the market, and tells the
# market server about shares and removals.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_logic_command tavrix_core_logic_user
  tavrix_core_logic_command_market tavrix_core_http tavrix_platform_crypto)
