# The notes page works through its own controller and the note service logics, shows its
# dialogs in the inner navigator's window, and takes the Markdown grammar and light scheme
# of the terminal's text editor and the line icons of the host screens.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_view_desktop_index
  tavrix_view_desktop_hosts tavrix_view_desktop_term tavrix_core_controller_notes_page tavrix_core_logic_note)
