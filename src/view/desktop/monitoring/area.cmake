# The monitoring panel of a terminal tab: it shows the tab's samples, names the host from
# the host list's logic and cuts its cells with the host list's elided label.
target_link_libraries(${AREA_TARGET} PUBLIC tavrix_view_common tavrix_core_session tavrix_core_model_monitoring
  tavrix_core_controller_hosts_page tavrix_view_desktop_hosts)
