target_link_libraries(${AREA_TARGET} PUBLIC ZLIB::ZLIB)
