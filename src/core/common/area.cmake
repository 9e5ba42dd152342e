target_link_libraries(${AREA_TARGET} PUBLIC tavrix_platform_crypto Qt6::Concurrent Qt6::Gui)
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_reactive)
