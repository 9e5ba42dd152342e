# The market page shows the market's controller and calls the account server's market
# calls; a download becomes a local snippet; the preview takes the bash grammar and light
# scheme of the terminal's text editor and the search icon of the host screens.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_view_desktop_index tavrix_view_desktop_term
  tavrix_view_desktop_hosts tavrix_core_http tavrix_core_logic_command_market tavrix_core_logic_command
  tavrix_core_logic_user tavrix_core_i18n tavrix_platform_crypto)
