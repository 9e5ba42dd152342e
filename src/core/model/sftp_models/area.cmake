# FileItem carries colours (QColor); it reads the SFTP client's entries.
target_link_libraries(${AREA_TARGET} PUBLIC Qt6::Gui tavrix_platform_ssh)
