# SFTP's workflows over the SSH layer's client: FileItem carries colours (QColor) and reads
# the client's entries; the transfers run commands on the SSH connection, write the
# download folder (file helpers, toasts) and unpack folder archives; the edit copies are
# downloaded the way the downloads place their files.
target_link_libraries(${AREA_TARGET} PUBLIC Qt6::Gui Qt6::Concurrent tavrix_platform_ssh tavrix_platform_archive
  tavrix_platform_codec tavrix_core_common tavrix_core_reactive)
# The watch loop writes edited copies back over the SFTP clients of the terminal tabs.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_session)
