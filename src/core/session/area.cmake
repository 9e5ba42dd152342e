# A terminal tab's session: the connection and its log-in answers, the terminal's route,
# monitoring and forwards. It sits above the data logics it works with.
target_link_libraries(${AREA_TARGET} PUBLIC
  tavrix_core_reactive tavrix_core_storage tavrix_core_common
  tavrix_core_logic_hosts tavrix_core_logic_certificate tavrix_core_logic_forward
  tavrix_core_model_monitoring
  tavrix_platform_ssh tavrix_platform_terminal tavrix_platform_codec tavrix_platform_zmodem)
