# The side menu selects and navigates through the menu and index controllers, shows the
# terminal item while tabs are open, hands terminal questions to the AI panel it owns,
# fetches the notice and opens the user-info dialog or the login page.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_view_desktop_index
  tavrix_view_desktop_term tavrix_view_desktop_user tavrix_view_desktop_ai
  tavrix_core_http tavrix_core_logic_menu tavrix_core_logic_index tavrix_core_logic_ai
  tavrix_core_logic_user tavrix_core_logic_active_status tavrix_core_i18n)
