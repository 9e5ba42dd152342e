target_link_libraries(${AREA_TARGET} PUBLIC
  tavrix_core_common
  tavrix_core_model
  tavrix_core_logic_config
  tavrix_core_logic_group
  tavrix_core_logic_certificate
  tavrix_core_logic_hosts
  tavrix_core_logic_command)
