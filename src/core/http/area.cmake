# The service registers the data service logics and the menu and index logics and uploads
# their records; the logics ask for an upload through SyncRequests and never reach the
# service, and the page controllers (core/controller) sit above it, so the links run one
# way: from the controllers through here down to the logics.
target_link_libraries(${AREA_TARGET} PUBLIC
  tavrix_core_reactive tavrix_core_common tavrix_core_storage
  tavrix_core_logic_user tavrix_core_logic_config tavrix_core_logic_hosts tavrix_core_logic_group
  tavrix_core_logic_certificate tavrix_core_logic_command tavrix_core_logic_note
  tavrix_core_logic_forward tavrix_core_logic_menu tavrix_core_logic_index)
# The command-market calls read the market records and hand the market's controller its calls.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_model_command_market tavrix_core_logic_command_market)
