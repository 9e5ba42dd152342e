# FileItem carries colours (QColor); it reads the SFTP client's entries. The transfers
# run commands on the SSH connection, write the download folder (file helpers, toasts)
# and unpack folder archives.
target_link_libraries(${AREA_TARGET} PUBLIC Qt6::Gui Qt6::Concurrent tavrix_platform_ssh tavrix_platform_archive
  tavrix_core_common tavrix_core_reactive)
