# The settings logic keeps the skipped release in the status record, reads the partner and
# QR-code records, names a downloaded installer by the outside-input rule and toasts.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_core_logic_active_status tavrix_core_model_config_models
  tavrix_core_common tavrix_core_reactive)
