# The user-info dialog reads and removes the account and shows the login page.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_core_logic_user
  tavrix_core_logic_menu tavrix_core_logic_index)
