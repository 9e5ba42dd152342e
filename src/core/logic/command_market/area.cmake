# The market's controller reads the market records; the server calls are handed in.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_model_command_market tavrix_core_reactive)
