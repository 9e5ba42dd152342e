# The transfer sheet shows the SFTP tasks (records of the SFTP models) and reveals a
# finished download in the file manager; the questions are asked in the window's own
# dialogs.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_core_sftp tavrix_platform_process)
