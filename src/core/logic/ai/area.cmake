target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_reactive)
