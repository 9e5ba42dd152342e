# The AI panel holds the chat and hears the questions asked through the AI controller.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_core_logic_ai)
