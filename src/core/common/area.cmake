target_link_libraries(${AREA_TARGET} PUBLIC tavrix_platform_crypto tavrix_platform_codec tavrix_platform_process Qt6::Concurrent Qt6::Gui)
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_reactive)
