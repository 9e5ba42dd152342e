# The app root puts the window together from the home and index pages.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_view_desktop_home tavrix_view_desktop_index
  tavrix_view_desktop_hosts tavrix_view_desktop_term
  tavrix_view_desktop_login tavrix_view_desktop_notes tavrix_view_desktop_menu
  tavrix_view_desktop_command_market tavrix_view_desktop_configs)
# It installs the SFTP panel beside the terminal page and the SFTP questions' dialogs.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_desktop_sftp)
