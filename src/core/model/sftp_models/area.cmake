# FileItem carries colours (QColor); it reads the SFTP client's entries (a header-only type).
target_link_libraries(${AREA_TARGET} PUBLIC Qt6::Gui)
