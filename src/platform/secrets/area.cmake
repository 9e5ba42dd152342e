target_link_libraries(${AREA_TARGET} PUBLIC tavrix_platform_crypto)
