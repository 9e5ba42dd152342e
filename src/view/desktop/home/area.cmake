target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common)
