# The key check reads pasted keys with the SSH layer's key import, on a worker thread.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_model tavrix_platform_ssh Qt6::Concurrent)
