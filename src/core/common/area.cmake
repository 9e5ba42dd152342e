# The sync cipher builds on our crypto layer and derives its key on the thread pool,
# so the UI never waits for it.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_platform_crypto Qt6::Concurrent)
