# The SFTP panel: the listing of a tab's remote folder, its menus and boxes, the transfer
# sheet over the SFTP tasks, and the window's dialogs for the SFTP questions. It works
# over the terminal's state and controller and shows beside the terminal page, which
# makes it through the factory the screens install; it opens copies in the terminal's
# text editor, draws with the terminal's line icons and reveals a finished download in
# the file manager.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_core_sftp tavrix_view_desktop_term
  tavrix_platform_process)
