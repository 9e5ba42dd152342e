# The transfer sheet shows the SFTP tasks (records of the SFTP models) and reveals a
# finished download in the file manager; the questions show outside names the way the
# ZMODEM picker does.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_core_model_sftp_models tavrix_platform_process
  tavrix_platform_zmodem)
