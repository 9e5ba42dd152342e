# The settings page works through the settings logics, opens the highlight rules page,
# hands the settings logic its account-server calls, and checks an installer's signature
# before it is started.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_view_desktop_index
  tavrix_view_desktop_highlight_settings tavrix_core_logic_configs tavrix_core_logic_config
  tavrix_core_logic_highlight tavrix_core_logic_user tavrix_core_logic_active_status tavrix_core_http
  tavrix_core_common tavrix_platform_codesign tavrix_platform_process)
# The edit buttons take the line icons of the host screens.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_desktop_hosts)
