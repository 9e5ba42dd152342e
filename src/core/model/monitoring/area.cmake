# A server's monitoring samples as records: read from the collectors' JSON.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_common)
