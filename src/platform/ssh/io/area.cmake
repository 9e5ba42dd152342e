# The read-ahead's definitions in front of the C library, only when the build wants them.
target_compile_definitions(${AREA_TARGET} PRIVATE TAVRIX_SOCKET_READ_AHEAD=$<BOOL:${TAVRIX_SOCKET_READ_AHEAD}>)
# Names from the server travel as wire texts.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_platform_codec)
