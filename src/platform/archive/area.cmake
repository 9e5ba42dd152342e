# Entry names are the packing server's bytes, read as wire texts.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_platform_codec)
