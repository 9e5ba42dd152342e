# The AI panel holds the chat and hears the questions asked through the AI controller; the
# chat posts them to the account server's address through its own event-stream client.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_core_logic_ai tavrix_core_http
  tavrix_platform_sse)
