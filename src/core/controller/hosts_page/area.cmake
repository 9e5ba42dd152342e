# The host page's controllers: the host list and the host form, over the data logics and
# the account server (core/http).
target_link_libraries(${AREA_TARGET} PUBLIC
  tavrix_core_logic_hosts tavrix_core_logic_group tavrix_core_logic_certificate tavrix_core_logic_config
  tavrix_core_logic_user tavrix_core_logic_menu tavrix_core_logic_index tavrix_core_logic_configs
  tavrix_core_http tavrix_core_model tavrix_core_common tavrix_core_reactive tavrix_platform_ping)
