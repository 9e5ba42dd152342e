# The read-ahead's definitions in front of the C library, only when the build wants them.
target_compile_definitions(${AREA_TARGET} PRIVATE TAVRIX_SOCKET_READ_AHEAD=$<BOOL:${TAVRIX_SOCKET_READ_AHEAD}>)
