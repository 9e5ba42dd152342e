# The login page signs in through the account-server calls, stores the account and
# changes the inner page through the menu and index controllers.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_view_desktop_index tavrix_core_http
  tavrix_core_logic_user tavrix_core_logic_menu tavrix_core_logic_index)
